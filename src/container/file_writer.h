#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "container/worker_pool.h"
#include "container/blocks.h"
#include "dedup/finder.h"

namespace quibra::container {

// Writes one quibra file from text handed over in pieces of any size. The file
// is the same whatever the pieces and the thread count: blocks are cut from the
// text alone (take_block) and written in order. Whole blocks are compressed in
// the background on up to `threads` threads (at most max_pipeline_threads),
// between calls too, so a caller that hands over a block's worth at a time
// still keeps every thread busy; at most two blocks per thread are in flight.
// At level 2 a text shorter than a block and one_block_limit makes a
// one-block file (version 4 or 5): until the text reaches that size, write()
// returns nothing and the whole file comes from finish().
//
// With `long_range` (level 2, no dictionary) a file of more than one block
// has long-range references (version 6): before a block goes to the threads,
// the long-range stage (dedup::Finder, on the caller's thread, in order)
// takes out its repeats of earlier text of the file, and the threads code the
// rest. That stage keeps the last dedup::window_size bytes of text (1 GiB;
// the whole text when shorter) and an index of at most 64 MiB, whatever the
// file's length. Such a file is read from its first block on: it gives up
// seeking by block and splitting across Dask partitions.
class FileWriter {
 public:
  // `level`: 1 or 2, the level every block is coded at. `dictionary`: a
  // dictionary loaded for level 2 (with_dictionary), or none;
  // std::invalid_argument with one at level 1. `long_range`: see above;
  // std::invalid_argument with level 1 or a dictionary.
  explicit FileWriter(unsigned threads, int level = 1,
                      std::shared_ptr<const level2::ShortCodec> dictionary = nullptr,
                      size_t block_size = writer_block_size(), bool long_range = false);

  // The file's bytes ready so far: the file header first, then the blocks
  // compressed by now; the rest of the text waits for more or finish().
  std::vector<uint8_t> write(std::string_view text);
  // The rest of the file: the blocks still in flight, the last block, the end
  // marker and the trailer.
  std::vector<uint8_t> finish();

  // Bytes of text in the blocks returned so far, for progress.
  uint64_t text_done() const { return text_done_; }

 private:
  // Starts compressing the whole blocks of pending_ (all of it when `input_ended`)
  // and appends to `out` the finished blocks in order, waiting for a block
  // only when too many are in flight, or for all of them when `wait_all`.
  void advance(std::vector<uint8_t>& out, bool input_ended, bool wait_all);
  // Nothing is written yet, and the text so far fits a one-block file.
  bool may_be_one_block() const;

  unsigned threads_;
  int level_;
  std::shared_ptr<const level2::ShortCodec> dictionary_;
  size_t block_size_;
  bool started_ = false;
  std::string pending_;  // text not cut into a block yet
  MemberCheck check_;
  struct InFlight {
    std::future<std::vector<uint8_t>> bytes;
    size_t text_size = 0;
  };
  std::deque<InFlight> in_flight_;
  std::unique_ptr<dedup::Finder> finder_;  // files with long-range references
  uint64_t text_done_ = 0;
  WorkerPool pool_;  // declared last: destroyed first, it ends the tasks before the futures go
};

}  // namespace quibra::container
