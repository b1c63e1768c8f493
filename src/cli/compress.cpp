#include <cstdlib>
#include <string>
#include <vector>

#include "container/block_pipeline.h"
#include "cli/file_codec.h"
#include "container/file_format.h"
#include "codec/codec.h"
#include "engine/engine.h"

namespace quibra::cli {
namespace {

// The compressor needs about twenty times its input in working memory (token
// records, repeat search), so blocks well below the format's limit keep a few
// blocks per thread in a few hundred megabytes.
constexpr size_t default_block_size = 4u << 20;

// Test-only: QUIBRA_TEST_BLOCK_SIZE sets another block size, so that the tests
// make files of many blocks from small inputs. Users have no reason to set it.
size_t writer_block_size() {
  const char* text = std::getenv("QUIBRA_TEST_BLOCK_SIZE");
  if (text == nullptr) return default_block_size;
  const unsigned long value = std::strtoul(text, nullptr, 10);
  return value >= 1 && value <= max_block_size ? value : default_block_size;
}

// Where a full block ends: after its last line feed if that lies in the final
// 1/32 of the block, so that words stay whole; otherwise at the limit.
size_t block_cut(std::string_view block) {
  const size_t tail_start = block.size() - block.size() / 32;
  const size_t line_end = block.substr(tail_start).rfind('\n');
  return line_end == std::string_view::npos ? block.size() : tail_start + line_end + 1;
}

// The next block of original text, empty at the end of the input. `carry` holds
// what the previous cut left over.
std::string read_text_block(Input& input, std::string& carry, size_t block_size) {
  std::string block = std::move(carry);
  carry.clear();
  const size_t had = block.size();
  block.resize(block_size);
  const size_t got = input.read_up_to(block.data() + had, block_size - had);
  block.resize(had + got);
  if (block.size() < block_size) return block;
  const size_t cut = block_cut(block);
  carry.assign(block, cut);
  block.resize(cut);
  return block;
}

struct CompressedBlock {
  uint32_t original_size = 0;
  std::vector<uint8_t> stream;
};

}  // namespace

Totals compress_file(Input& input, Output& output, unsigned threads, Progress& progress) {
  const size_t block_size = writer_block_size();
  Totals totals;
  ContentChecksum checksum;

  const auto write = [&](std::span<const uint8_t> bytes) {
    output.write(bytes.data(), bytes.size());
    totals.compressed += bytes.size();
  };
  const auto file_header = encode_file_header();
  write(file_header);

  std::string carry;
  run_block_pipeline<std::string, CompressedBlock>(
      threads,
      [&]() -> std::optional<std::string> {
        std::string text = read_text_block(input, carry, block_size);
        if (text.empty()) return std::nullopt;
        checksum.add(text);
        return text;
      },
      [&](std::string& text) {
        CompressedBlock block;
        block.original_size = static_cast<uint32_t>(text.size());
        block.stream = compress(text, builtin_engine());
        return block;
      },
      [&](CompressedBlock& block) {
        write(encode_block_header(block.original_size, block.stream));
        write(block.stream);
        totals.original += block.original_size;
        show_progress(progress, totals.original, totals.compressed);
      });

  write(encode_block_header(0, {}));
  write(encode_trailer({totals.original, checksum.value()}));
  return totals;
}

}  // namespace quibra::cli
