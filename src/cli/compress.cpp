#include <string>
#include <vector>

#include "cli/file_codec.h"
#include "container/block_pipeline.h"
#include "container/blocks.h"
#include "container/file_format.h"

namespace quibra::cli {
namespace {

// The next block of original text, nothing at the end of the input. `pending`
// holds what the previous cut left over.
std::optional<std::string> read_text_block(Input& input, std::string& pending, size_t block_size) {
  const size_t had = pending.size();
  pending.resize(block_size);
  const size_t got = input.read_up_to(pending.data() + had, block_size - had);
  pending.resize(had + got);
  return container::take_block(pending, block_size, had + got < block_size);
}

struct CompressedBlock {
  uint64_t original_size = 0;
  std::vector<uint8_t> bytes;  // block header and stream
};

}  // namespace

Totals compress_file(Input& input, Output& output, int level, const level2::ShortCodec* dictionary,
                     unsigned threads, Progress& progress) {
  const size_t block_size = container::writer_block_size();
  Totals totals;
  container::MemberCheck check;

  const auto write = [&](std::span<const uint8_t> bytes) {
    output.write(bytes.data(), bytes.size());
    totals.compressed += bytes.size();
  };
  write(container::encode_file_header(level, dictionary != nullptr ? dictionary->dictionary_id : 0));

  std::string pending;
  container::run_block_pipeline<std::string, CompressedBlock>(
      threads,
      [&]() {
        std::optional<std::string> text = read_text_block(input, pending, block_size);
        if (text) check.add(*text);
        return text;
      },
      [level, dictionary](std::string& text) {
        return CompressedBlock{text.size(), container::encode_block(text, level, dictionary)};
      },
      [&](CompressedBlock& block) {
        write(block.bytes);
        totals.original += block.original_size;
        show_progress(progress, totals.original, totals.compressed);
      });

  write(container::encode_file_end({check.size, check.checksum.value()}));
  return totals;
}

}  // namespace quibra::cli
