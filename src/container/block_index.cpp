#include "container/block_index.h"

#include "container/blocks.h"
#include "container/file_parser.h"

namespace quibra::container {
namespace {

// Bytes read at a time: a file header, a block header and the level byte with
// room to spare, so that small blocks come several to a read; the rest of a
// larger stream is skipped, not read.
constexpr size_t header_read_size = 4096;

}  // namespace

BlockIndex index_blocks(const ReadAt& read_at) {
  BlockIndex index;
  FileParser parser;
  parser.skip_streams();
  std::vector<uint8_t> piece(header_read_size);
  uint64_t fed = 0;  // offset of the next byte to feed (skipped bytes count as fed)
  uint64_t original_offset = 0;
  MemberEntry member;
  EncodedBlock block;
  Trailer trailer;
  while (true) {
    const FileParser::Step step = parser.next(block, trailer);
    // The offset of the parser's next byte; after a block whose stream is to
    // be skipped, nothing fed is left unread and the stream ends skip_wanted()
    // bytes further.
    const uint64_t position = fed - parser.unread().size();
    switch (step) {
      case FileParser::Step::need_input:
        if (parser.skip_wanted() > 0) {
          fed += parser.skip_wanted();
          parser.skipped();
        } else {
          const size_t got = read_at(fed, piece);
          if (got == 0) parser.end_of_input();
          parser.feed({piece.data(), got});
          fed += got;
        }
        break;
      case FileParser::Step::block: {
        check_level(block);
        const uint64_t end = position + parser.skip_wanted();
        BlockEntry entry;
        entry.member = index.members.size();
        entry.block = member.block_count++;
        entry.header_offset = end - block.header.stream_size - block_header_size;
        entry.original_offset = original_offset;
        entry.original_size = block.header.original_size;
        entry.stored_size = block.header.stream_size;
        entry.level = block.level;
        entry.dictionary_id = block.dictionary_id;
        index.blocks.push_back(entry);
        original_offset += entry.original_size;
        member.original_size += entry.original_size;
        break;
      }
      case FileParser::Step::file_end:
        check_trailer_size(trailer, member.original_size);
        member.member = index.members.size();
        member.stored_size = position - member.offset;
        member.format_version = parser.format_version();
        member.dictionary_id = parser.dictionary_id();
        member.first_block = index.blocks.size() - member.block_count;
        index.members.push_back(member);
        member = MemberEntry();
        member.offset = position;
        member.original_offset = original_offset;
        break;
      case FileParser::Step::end:
        return index;
    }
  }
}

}  // namespace quibra::container
