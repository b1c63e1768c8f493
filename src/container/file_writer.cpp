#include "container/file_writer.h"

#include <functional>
#include <optional>

#include "container/block_pipeline.h"

namespace quibra::container {

std::vector<uint8_t> FileWriter::compress_blocks(bool input_ended) {
  std::vector<uint8_t> out;
  if (!started_) {
    const auto header = encode_file_header();
    out.assign(header.begin(), header.end());
    started_ = true;
  }
  run_block_pipeline<std::string, std::vector<uint8_t>>(
      threads_,
      [&]() {
        std::optional<std::string> block = take_block(pending_, block_size_, input_ended);
        if (block) check_.add(*block);
        return block;
      },
      [](std::string& text) { return encode_block(text); },
      [&](std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
  return out;
}

std::vector<uint8_t> FileWriter::write(std::string_view text) {
  pending_.append(text);
  return compress_blocks(false);
}

std::vector<uint8_t> FileWriter::finish() {
  std::vector<uint8_t> out = compress_blocks(true);
  const std::vector<uint8_t> end = encode_file_end({check_.size, check_.checksum.value()});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

}  // namespace quibra::container
