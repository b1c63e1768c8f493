#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dedup/history.h"
#include "dedup/reference.h"

namespace quibra::dedup {

// The compressor's side of the stage: it sees a file's blocks in order and
// finds in each the repeats of min_match bytes or more of anything before
// them within the window, in the same block or in earlier ones.
//
// A rolling hash spans every min_match bytes; a position is sampled when its
// hash says so (one in sample_rate), which depends on those bytes alone, so
// a repeat and its source are sampled at the same places. Sampled positions
// go into a table of the newest position per hash; a sampled position of the
// block looks its hash up, verifies the candidate byte for byte and extends
// the match both ways. A repeat of min_match + k bytes is missed only if none
// of its k + 1 positions is sampled: (7/8)^(k+1), under 2% from 64 bytes on.
//
// Memory: the history (the window, or the text so far when shorter) and a
// table of 4-byte entries that grows with the text to at most 2^max_table_bits
// entries (64 MiB); beyond that, older samples are overwritten and the stage
// forgets gradually instead of growing.
class Finder {
 public:
  // `max_block`: the largest block take() will be given.
  explicit Finder(uint64_t max_block);

  // Appends `block` to the text seen and splits it into literals and
  // references. The shortest repeat worth a reference to this finder's
  // caller (each at least min_match): `min_length` for one whose source
  // starts before the block, `min_in_block` for one whose source lies in the
  // block.
  Block take(std::string_view block, uint32_t min_length = min_match, uint32_t min_in_block = min_match);

  const History& history() const { return history_; }

 private:
  void insert(uint64_t mixed, uint64_t position);
  // Doubles the table, moving the samples still in the window.
  void grow();
  // Bytes from `at` on (up to the end of the text) equal to those from `source` on.
  uint64_t match_length(uint64_t at, uint64_t source) const;

  History history_;
  std::vector<uint32_t> table_;  // position + 1 (mod 2^32) of the newest sample per hash; 0: none
  unsigned table_bits_;
  uint64_t inserted_ = 0;
  uint64_t next_window_ = 0;  // start of the next min_match bytes to hash
  // The distance of the previous block's last reference when it ran to that
  // block's end, so that a repeat cut by the block boundary goes on; 0: none.
  uint64_t carry_distance_ = 0;
};

}  // namespace quibra::dedup
