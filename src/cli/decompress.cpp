#include <string>
#include <vector>

#include "container/block_pipeline.h"
#include "cli/errors.h"
#include "cli/file_codec.h"
#include "container/file_format.h"
#include "cli/file_reader.h"
#include "codec/codec.h"
#include "engine/engine.h"

namespace quibra::cli {
namespace {

struct EncodedBlock {
  uint64_t number = 0;  // from 1, for messages
  BlockHeader header;
  std::vector<uint8_t> stream;
};

std::string damaged_block(uint64_t number, const std::string& why) {
  return "damaged block " + std::to_string(number) + " (" + why + ")";
}

// Reads a block's stream in pieces, so that a length larger than what the input
// holds costs no more memory than the input has.
std::vector<uint8_t> read_stream(Input& input, uint32_t size) {
  constexpr size_t piece = 8u << 20;
  std::vector<uint8_t> stream;
  while (stream.size() < size) {
    const size_t had = stream.size();
    stream.resize(had + std::min<size_t>(piece, size - had));
    input.read_exact(stream.data() + had, stream.size() - had);
  }
  return stream;
}

// Decompresses the blocks of one quibra file, up to and including its trailer.
void decompress_member(Input& input, Output& output, unsigned threads, Progress& progress,
                       Totals& totals) {
  ContentChecksum checksum;
  uint64_t member_size = 0;
  uint64_t blocks_read = 0;
  totals.compressed += file_header_size;

  run_block_pipeline<EncodedBlock, std::string>(
      threads,
      [&]() -> std::optional<EncodedBlock> {
        const std::optional<BlockHeader> header = read_block_header(input);
        totals.compressed += block_header_size;
        if (!header) return std::nullopt;
        EncodedBlock block{++blocks_read, *header, read_stream(input, header->stream_size)};
        if (stream_check(block.stream) != header->stream_check)
          throw FormatError(damaged_block(block.number, "checksum mismatch"));
        totals.compressed += block.stream.size();
        return block;
      },
      [&](EncodedBlock& block) {
        std::string text;
        try {
          text = decompress(block.stream, builtin_engine());
        } catch (const std::exception& error) {
          throw FormatError(damaged_block(block.number, error.what()));
        }
        if (text.size() != block.header.original_size)
          throw FormatError(damaged_block(block.number, "wrong length"));
        return text;
      },
      [&](std::string& text) {
        checksum.add(text);
        output.write(text.data(), text.size());
        member_size += text.size();
        totals.original += text.size();
        show_progress(progress, totals.original, totals.compressed);
      });

  check_trailer(input, member_size, checksum.value());
  totals.compressed += trailer_size;
}

}  // namespace

Totals decompress_file(Input& input, Output& output, unsigned threads, Progress& progress) {
  Totals totals;
  for (bool first = true; start_member(input, first); first = false)
    decompress_member(input, output, threads, progress, totals);
  return totals;
}

Totals list_file(Input& input) {
  Totals totals;
  for (bool first = true; start_member(input, first); first = false) {
    uint64_t member_size = 0;
    totals.compressed += file_header_size + block_header_size + trailer_size;
    while (const std::optional<BlockHeader> header = read_block_header(input)) {
      input.skip(header->stream_size);
      member_size += header->original_size;
      totals.compressed += block_header_size + header->stream_size;
    }
    check_trailer(input, member_size, std::nullopt);
    totals.original += member_size;
  }
  return totals;
}

}  // namespace quibra::cli
