#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "container/blocks.h"
#include "container/file_parser.h"

namespace quibra::container {

// Where the blocks of a .qb input lie, read from the headers alone, so that a
// reader can decode any block, or a run of blocks, without the ones before it.

struct BlockEntry {
  uint64_t member = 0;           // which file of the input, from 0
  uint64_t block = 0;            // which block of that file, from 0
  uint64_t header_offset = 0;    // of its block header in the input
  uint64_t original_offset = 0;  // of its text in the whole text the input holds
  uint32_t original_size = 0;    // bytes of text
  uint32_t header_size = block_header_size;  // bytes of its header (a one-block file's: its varints)
  // Bytes after the header that belong to the block: its stream, level byte
  // included, and in a one-block file the text's check.
  uint32_t stored_size = 0;
  uint8_t level = 1;             // 0: stored
  uint8_t format_version = level_1_format_version;  // of its file
  uint32_t dictionary_id = 0;                       // named by its file's header; 0: none
};

// One file of the input (files may be concatenated).
struct MemberEntry {
  uint64_t member = 0;
  uint64_t offset = 0;           // of its file header
  uint64_t stored_size = 0;      // from its file header to the end of its trailer
  uint64_t original_offset = 0;  // of its text in the whole text
  uint64_t original_size = 0;
  uint8_t format_version = level_1_format_version;
  uint32_t dictionary_id = 0;
  uint64_t first_block = 0;  // index of its first block among all the input's blocks
  uint64_t block_count = 0;
};

// Fills `out` from the input at `offset`; returns fewer bytes only at the end.
using ReadAt = std::function<size_t(uint64_t offset, std::span<uint8_t> out)>;

// The index of an input that can be read at any offset (a file on disk, a
// seekable file object, a remote file), built lazily: headers are read only as
// far as a question needs, each checked as the reader checks it (header
// checks and limits, levels, dictionary ids, each trailer's size against its
// blocks), and the streams are skipped. Finding a block costs at most one
// header read per block before it, once. Damage met on the way throws the
// reader's FormatError or TruncatedError, so an index never leads a reader to
// another text. Stream contents are not read: their checks are the decoder's.
class BlockIndex {
 public:
  explicit BlockIndex(ReadAt read_at) : read_at_(std::move(read_at)) { parser_.skip_streams(); }

  // The block holding byte `original_offset` of the text; nullptr past the
  // end of the text.
  const BlockEntry* find(uint64_t original_offset);
  // The block a reader starts at to read byte `original_offset`: the one
  // holding it, or in a file with long-range references, whose blocks need
  // the text before them, that file's first block (reading from there costs
  // decoding the file's text up to the offset).
  const BlockEntry* find_start(uint64_t original_offset);
  // The size of the whole text (all headers read).
  uint64_t text_size();

  // What has been indexed so far: every block and file once text_size() has
  // returned. A file is listed once its trailer has been read.
  const std::vector<BlockEntry>& blocks() const { return blocks_; }
  const std::vector<MemberEntry>& members() const { return members_; }

 private:
  // Reads headers up to the next block or the input's end; false at the end.
  bool index_next();

  ReadAt read_at_;
  FileParser parser_;
  std::vector<BlockEntry> blocks_;
  std::vector<MemberEntry> members_;
  MemberEntry member_;  // the file being indexed
  std::vector<uint8_t> piece_;
  uint64_t fed_ = 0;        // offset of the next byte to feed (skipped bytes count as fed)
  uint64_t text_size_ = 0;  // of the blocks indexed so far
  bool ended_ = false;
};

// A whole input's index, all headers read.
struct FileIndex {
  std::vector<MemberEntry> members;
  std::vector<BlockEntry> blocks;  // in file order
};
FileIndex index_blocks(const ReadAt& read_at);

}  // namespace quibra::container
