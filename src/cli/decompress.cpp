#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/file_codec.h"
#include "container/block_index.h"
#include "container/blocks.h"
#include "container/file_parser.h"
#include "container/file_reader.h"

namespace quibra::cli {
namespace {

using container::FileParser;

// Reads the input in pieces of this size, so that a length larger than what the
// input holds costs no more memory than the input has.
constexpr size_t read_piece = 1u << 20;

// Reads the next piece of `input`; empty at its end.
const std::vector<uint8_t>& read_next(Input& input, std::vector<uint8_t>& piece) {
  piece.resize(read_piece);
  piece.resize(input.read_up_to(piece.data(), piece.size()));
  return piece;
}

// Feeds `reader` the next piece of `input` if it wants one (read-ahead while
// blocks decode, as far as the blocks in flight allow); false if it did not.
bool feed_if_wanted(container::FileReader& reader, Input& input, std::vector<uint8_t>& piece) {
  if (!reader.wants_input()) return false;
  if (read_next(input, piece).empty())
    reader.end_of_input();
  else
    reader.feed(piece);
  return true;
}

// The parser's next step, fed from `input` as it needs, streams skipped.
FileParser::Step next_header(Input& input, FileParser& parser, container::EncodedBlock& block,
                             container::Trailer& trailer) {
  std::vector<uint8_t> piece;
  while (true) {
    const FileParser::Step step = parser.next(block, trailer);
    if (step != FileParser::Step::need_input) return step;
    if (parser.skip_wanted() > 0) {
      input.skip(parser.skip_wanted());
      parser.skipped();
      continue;
    }
    if (read_next(input, piece).empty()) parser.end_of_input();
    parser.feed(piece);
  }
}

}  // namespace

Totals decompress_file(Input& input, Output& output, std::shared_ptr<const level2::ShortCodec> dictionary,
                       unsigned threads, Progress& progress) {
  container::FileReader reader(threads, std::move(dictionary));
  Totals totals;
  std::vector<uint8_t> piece;
  while (!reader.eof()) {
    if (feed_if_wanted(reader, input, piece)) continue;
    const std::string text = reader.read(SIZE_MAX, /*partial=*/true);
    output.write(text.data(), text.size());
    totals.original += text.size();
    totals.compressed = reader.compressed_done();
    show_progress(progress, totals.original, totals.compressed);
  }
  return totals;
}

Totals extract_range(Input& input, Output& output, std::shared_ptr<const level2::ShortCodec> dictionary,
                     unsigned threads, uint64_t start, uint64_t end, Progress& progress) {
  container::FileReader reader(threads, std::move(dictionary));
  Totals totals;
  uint64_t position = 0;  // in the text, of the next byte the reader hands out
  if (input.seekable()) {
    const uint64_t base = input.position();
    container::BlockIndex index([&](uint64_t offset, std::span<uint8_t> out) {
      return input.read_at(base + offset, out.data(), out.size());
    });
    const container::BlockEntry* block = index.find_start(start);
    if (block == nullptr) return totals;  // the text ends before `start`
    reader.start_at(*block);
    input.seek_to(base + block->header_offset);
    position = block->original_offset;
  }
  std::vector<uint8_t> piece;
  while (position < end && !reader.eof()) {
    if (feed_if_wanted(reader, input, piece)) continue;
    const std::string text = reader.read(SIZE_MAX, /*partial=*/true);
    const uint64_t from = std::max(start, position);
    const uint64_t to = std::min(end, position + text.size());
    if (from < to) {
      output.write(text.data() + (from - position), to - from);
      totals.original += to - from;
    }
    position += text.size();
    totals.compressed = reader.compressed_done();
    show_progress(progress, totals.original, totals.compressed);
  }
  return totals;
}

Totals list_file(Input& input) {
  Totals totals;
  FileParser parser;
  parser.skip_streams();
  container::EncodedBlock block;
  container::Trailer trailer;
  uint64_t file_size = 0;
  while (true) {
    switch (next_header(input, parser, block, trailer)) {
      case FileParser::Step::block:
        file_size += block.header.original_size;
        totals.compressed += block.header_size + block.header.stream_size;
        container::check_level(block);
        totals.levels |= 1u << container::level_of_kind(block.level);
        break;
      case FileParser::Step::file_end:
        container::check_trailer_size(trailer, file_size);
        add_dictionary(totals, parser.dictionary_id());
        totals.versions |= 1u << parser.format_version();
        totals.original += file_size;
        totals.compressed += parser.framing_size();
        file_size = 0;
        break;
      default:  // end
        return totals;
    }
  }
}

}  // namespace quibra::cli
