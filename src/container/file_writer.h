#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "container/blocks.h"

namespace quibra::container {

// Writes one quibra file from text handed over in pieces of any size. The file
// is the same whatever the pieces and the thread count: blocks are cut from the
// text alone (take_block), compressed on up to `threads` threads and written
// in order.
class FileWriter {
 public:
  explicit FileWriter(unsigned threads, size_t block_size = writer_block_size())
      : threads_(threads < 1 ? 1 : threads), block_size_(block_size) {}

  // The file's bytes that the text so far completes: the file header first,
  // then every whole block; the rest of the text waits for more or finish().
  std::vector<uint8_t> write(std::string_view text);
  // The last block, the end marker and the trailer.
  std::vector<uint8_t> finish();

  uint64_t original_size() const { return check_.size; }

 private:
  std::vector<uint8_t> compress_blocks(bool input_ended);

  unsigned threads_;
  size_t block_size_;
  bool started_ = false;
  std::string pending_;  // text not cut into a block yet
  MemberCheck check_;
};

}  // namespace quibra::container
