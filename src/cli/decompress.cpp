#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/file_codec.h"
#include "container/block_pipeline.h"
#include "container/blocks.h"
#include "container/file_parser.h"

namespace quibra::cli {
namespace {

using container::FileParser;

// Reads the input in pieces of this size, so that a length larger than what the
// input holds costs no more memory than the input has.
constexpr size_t read_piece = 1u << 20;

// The parser's next step, fed from `input` as it needs.
FileParser::Step next_step(Input& input, FileParser& parser, container::EncodedBlock& block,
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
    piece.resize(read_piece);
    piece.resize(input.read_up_to(piece.data(), piece.size()));
    if (piece.empty()) parser.end_of_input();
    parser.feed(piece);
  }
}

}  // namespace

Totals decompress_file(Input& input, Output& output, const level2::ShortCodec* dictionary, unsigned threads,
                       Progress& progress) {
  Totals totals;
  FileParser parser;
  container::Trailer trailer;
  bool file_ended = false;
  while (!file_ended) {
    // One quibra file of the input: its blocks, then its trailer.
    container::MemberCheck check;
    container::run_block_pipeline<container::EncodedBlock, std::string>(
        threads,
        [&]() -> std::optional<container::EncodedBlock> {
          container::EncodedBlock block;
          switch (next_step(input, parser, block, trailer)) {
            case FileParser::Step::block:
              totals.compressed += container::block_header_size + block.stream.size();
              return block;
            case FileParser::Step::end:
              file_ended = true;
              return std::nullopt;
            default:  // file_end
              return std::nullopt;
          }
        },
        [dictionary](container::EncodedBlock& block) { return container::decode_block(block, dictionary); },
        [&](std::string& text) {
          check.add(text);
          output.write(text.data(), text.size());
          totals.original += text.size();
          show_progress(progress, totals.original, totals.compressed);
        });
    if (file_ended) break;
    check.check(trailer);
    totals.compressed += parser.header_size() + container::block_header_size + container::trailer_size;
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
    switch (next_step(input, parser, block, trailer)) {
      case FileParser::Step::block:
        file_size += block.header.original_size;
        totals.compressed += container::block_header_size + block.header.stream_size;
        totals.levels |= 1u << block.level;
        break;
      case FileParser::Step::file_end:
        container::check_trailer_size(trailer, file_size);
        add_dictionary(totals, parser.dictionary_id());
        totals.original += file_size;
        totals.compressed += parser.header_size() + container::block_header_size + container::trailer_size;
        file_size = 0;
        break;
      default:  // end
        return totals;
    }
  }
}

}  // namespace quibra::cli
