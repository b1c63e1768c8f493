#include "container/block_range.h"

#include <stdexcept>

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
  // The blocks of a file with long-range references need the text before
  // them: a range of them starts at the file's first block.
  if (member.format_version == long_range_format_version && first_block != 0)
    throw std::invalid_argument("a file with long-range references is read from its first block");
  dedup::History history(long_range_history);
  std::string text;
  EncodedBlock block;
  Trailer trailer;
  for (uint64_t i = 0; i < count; ++i) {
    if (parser.next(block, trailer) != FileParser::Step::block) throw FormatError(not_the_indexed_blocks);
    text += decode_block(block, dictionary, &history);
  }
  if (!parser.unread().empty()) throw FormatError(not_the_indexed_blocks);
  return text;
}

}  // namespace quibra::container
