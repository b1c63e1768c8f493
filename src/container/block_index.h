#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quibra::container {

// Where each block of a .qb file lies, read from the headers alone: a reader
// can then decode any block, or a range of blocks, without the ones before it.

struct BlockEntry {
  uint64_t member = 0;           // which file of the input, from 0
  uint64_t block = 0;            // which block of that file, from 0
  uint64_t header_offset = 0;    // of its block header in the input
  uint64_t original_offset = 0;  // of its text in the whole text the input holds
  uint32_t original_size = 0;    // bytes of text
  uint32_t stored_size = 0;      // bytes of stream after the header, level byte included
  uint8_t level = 1;
  uint32_t dictionary_id = 0;  // named by the file's header; 0: none
};

// One file of the input (files may be concatenated).
struct MemberEntry {
  uint64_t member = 0;
  uint64_t offset = 0;           // of its file header
  uint64_t stored_size = 0;      // from its file header to the end of its trailer
  uint64_t original_offset = 0;  // of its text in the whole text
  uint64_t original_size = 0;
  uint8_t format_version = 1;
  uint32_t dictionary_id = 0;
  uint64_t first_block = 0;  // index of its first block in BlockIndex::blocks
  uint64_t block_count = 0;
};

struct BlockIndex {
  std::vector<MemberEntry> members;
  std::vector<BlockEntry> blocks;  // in file order
};

// Fills `out` from the input at `offset`; returns fewer bytes only at the end.
using ReadAt = std::function<size_t(uint64_t offset, std::span<uint8_t> out)>;

// The index of a whole input: its headers are read (each one checked: block
// header checks and limits, levels, dictionary ids, each trailer's size against
// its blocks) and its streams skipped. Throws what the file reader throws for
// the same damage (FormatError, TruncatedError), so an index never describes
// a file the reader would refuse for a header. Stream contents are not read:
// their checks are the decoder's.
BlockIndex index_blocks(const ReadAt& read_at);

}  // namespace quibra::container
