#include <vector>

#include "cli/file_codec.h"
#include "container/blocks.h"
#include "container/file_writer.h"

namespace quibra::cli {

Totals compress_file(Input& input, Output& output, int level,
                     std::shared_ptr<const level2::ShortCodec> dictionary, bool long_range, unsigned threads,
                     Progress& progress) {
  container::FileWriter writer(threads, level, std::move(dictionary), container::writer_block_size(), long_range);
  Totals totals;
  const auto write = [&](const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    output.write(bytes.data(), bytes.size());
    totals.compressed += bytes.size();
    totals.original = writer.text_done();
    show_progress(progress, totals.original, totals.compressed);
  };
  // A block's worth at a time: the writer compresses the blocks in the
  // background while the next piece is read, and holds at most two blocks per
  // thread, so memory stays bounded whatever the input size.
  std::vector<char> piece(container::writer_block_size());
  while (const size_t got = input.read_up_to(piece.data(), piece.size()))
    write(writer.write({piece.data(), got}));
  write(writer.finish());
  return totals;
}

}  // namespace quibra::cli
