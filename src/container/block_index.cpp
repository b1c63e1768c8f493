#include "container/block_index.h"

#include <algorithm>

#include "container/one_block_file.h"

namespace quibra::container {
namespace {

// Bytes read at a time: a file header, a block header and the level byte with
// room to spare, so that small blocks come several to a read; the rest of a
// larger stream is skipped, not read.
constexpr size_t header_read_size = 4096;

}  // namespace

bool BlockIndex::index_next() {
  EncodedBlock block;
  Trailer trailer;
  while (!ended_) {
    const FileParser::Step step = parser_.next(block, trailer);
    // The offset of the parser's next byte; after a block whose stream is to
    // be skipped, nothing fed is left unread and the stream ends
    // skip_wanted() bytes further.
    const uint64_t position = fed_ - parser_.unread().size();
    switch (step) {
      case FileParser::Step::need_input:
        if (parser_.skip_wanted() > 0) {
          fed_ += parser_.skip_wanted();
          parser_.skipped();
        } else {
          piece_.resize(header_read_size);
          const size_t got = read_at_(fed_, piece_);
          if (got == 0) parser_.end_of_input();
          parser_.feed({piece_.data(), got});
          fed_ += got;
        }
        break;
      case FileParser::Step::block: {
        check_level(block);
        BlockEntry entry;
        entry.member = members_.size();
        entry.block = member_.block_count++;
        entry.header_offset = position + parser_.skip_wanted() - block.header.stream_size - block.header_size;
        entry.header_size = static_cast<uint32_t>(block.header_size);
        entry.original_offset = text_size_;
        entry.original_size = block.header.original_size;
        // A one-block file's text check belongs to its block: a range of blocks holds it.
        entry.stored_size = block.header.stream_size + (is_one_block(block.format_version) ? text_check_size : 0);
        entry.level = block.level;
        entry.format_version = block.format_version;
        entry.dictionary_id = block.dictionary_id;
        blocks_.push_back(entry);
        text_size_ += entry.original_size;
        member_.original_size += entry.original_size;
        return true;
      }
      case FileParser::Step::file_end:
        check_trailer_size(trailer, member_.original_size);
        member_.member = members_.size();
        member_.stored_size = position - member_.offset;
        member_.format_version = parser_.format_version();
        member_.dictionary_id = parser_.dictionary_id();
        member_.first_block = blocks_.size() - member_.block_count;
        members_.push_back(member_);
        member_ = MemberEntry();
        member_.offset = position;
        member_.original_offset = text_size_;
        break;
      case FileParser::Step::end:
        ended_ = true;
        break;
    }
  }
  return false;
}

const BlockEntry* BlockIndex::find(uint64_t original_offset) {
  while (original_offset >= text_size_)
    if (!index_next()) return nullptr;
  // The first block ending after the offset; blocks are never empty.
  const auto found = std::upper_bound(
      blocks_.begin(), blocks_.end(), original_offset,
      [](uint64_t offset, const BlockEntry& b) { return offset < b.original_offset + b.original_size; });
  return &*found;
}

const BlockEntry* BlockIndex::find_start(uint64_t original_offset) {
  const BlockEntry* block = find(original_offset);
  // The blocks of a file with long-range references need the text before
  // them; its first block is the one this index has passed.
  if (block != nullptr && block->format_version == long_range_format_version) block -= block->block;
  return block;
}

uint64_t BlockIndex::text_size() {
  while (index_next()) {
  }
  return text_size_;
}

FileIndex index_blocks(const ReadAt& read_at) {
  BlockIndex index(read_at);
  index.text_size();
  return {index.members(), index.blocks()};
}

}  // namespace quibra::container
