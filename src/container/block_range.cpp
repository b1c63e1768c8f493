#include "container/block_range.h"

#include "container/blocks.h"
#include "container/errors.h"
#include "container/file_parser.h"

namespace quibra::container {
namespace {

constexpr const char* not_the_indexed_blocks = "the blocks are not where the index put them";

}  // namespace

std::string decode_block_range(std::span<const uint8_t> bytes, const MemberEntry& member, uint64_t first_block,
                               uint64_t count, const level2::ShortCodec* dictionary) {
  FileParser parser(false);
  parser.resume_inside_file(member.format_version, member.dictionary_id, first_block);
  parser.feed(bytes);
  parser.end_of_input();
  std::string text;
  EncodedBlock block;
  Trailer trailer;
  for (uint64_t i = 0; i < count; ++i) {
    if (parser.next(block, trailer) != FileParser::Step::block) throw FormatError(not_the_indexed_blocks);
    text += decode_block(block, dictionary);
  }
  if (!parser.unread().empty()) throw FormatError(not_the_indexed_blocks);
  return text;
}

}  // namespace quibra::container
