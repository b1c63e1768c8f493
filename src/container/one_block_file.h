#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "container/worker_pool.h"
#include "level2/short_codec.h"

namespace quibra::container {

// Files of versions 4 and 5 (docs/file-format.md): a text of one block with
// as little framing as its checks allow, for the many files that are small.
//
//   file header (5 bytes; 9 with a dictionary id)
//   varint  text size (0 to max_block_size)
//   varint  stream size (text size > 0 only: 1 to text size + 1)
//   stream  (text size > 0 only): the kind byte, then its stream or the text
//   u32     XXH32 (seed 0) of the text
//
// A varint takes 7 bits a byte, low first, at most four bytes, and no
// needless zero bytes, so that every file has one spelling. The stream is
// never larger than the text and its kind byte (the writer stores the text
// otherwise), which bounds what a damaged size can ask a reader to buffer.

// The XXH32 of the text that ends a one-block file.
inline constexpr size_t text_check_size = 4;
uint32_t read_text_check(const uint8_t* bytes);

// Level-2 writers use this form for texts below it: there the two varints
// take at most three bytes each, so the file costs at most 16 bytes beyond
// its stream (20 with a dictionary id).
inline constexpr size_t one_block_limit = size_t{1} << 21;

// The whole one-block file of `text` (shorter than max_block_size), coded at
// level 2 with `dictionary` or none (encode_one_block_stream, on `pool` too).
std::vector<uint8_t> encode_one_block_file(std::string_view text, const level2::ShortCodec* dictionary,
                                           WorkerPool* pool = nullptr);

// The block header of a one-block file read from the front of `bytes`.
struct OneBlockHeader {
  enum class Status { complete, need_input } status = Status::need_input;
  uint32_t original_size = 0;
  uint32_t stream_size = 0;  // 0 when original_size is 0
  size_t length = 0;         // bytes of the header
};

// Throws FormatError "invalid block header" for a size out of its limits or
// an over-long varint.
OneBlockHeader read_one_block_header(std::span<const uint8_t> bytes);

}  // namespace quibra::container
