#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "container/block_index.h"
#include "level2/short_codec.h"

namespace quibra::container {

// The text of `count` blocks of one file of the input, lying one after another
// in `bytes` (read from where an index put them), the first being block
// `first_block` (from 0) of `member`. Each block is read, checked and decoded
// as the file reader does it (stream checks, lengths, levels, the dictionary
// the file names). Bytes that end inside a block throw TruncatedError; bytes
// that hold other than those blocks (the file changed since it was indexed)
// FormatError. The trailer's checksum covers the whole file and is not
// checked here. The blocks of a file with long-range references need the text
// before them, so a range of them starts at its first block
// (std::invalid_argument otherwise).
std::string decode_block_range(std::span<const uint8_t> bytes, const MemberEntry& member, uint64_t first_block,
                               uint64_t count, const level2::ShortCodec* dictionary = nullptr);

}  // namespace quibra::container
