#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/io.h"
#include "cli/progress.h"
#include "level2/short_codec.h"

namespace quibra::cli {

struct Totals {
  uint64_t original = 0;
  uint64_t compressed = 0;
  unsigned levels = 0;  // -l: bit L set when a block is coded at level L
  unsigned versions = 0;  // -l: bit V set when a file is of format version V
  std::vector<uint32_t> dictionaries;  // -l: the ids the files' headers name, each once
};

// Adds dictionary `id` (0: none) to those `totals` lists.
inline void add_dictionary(Totals& totals, uint32_t id) {
  if (id != 0 && std::find(totals.dictionaries.begin(), totals.dictionaries.end(), id) == totals.dictionaries.end())
    totals.dictionaries.push_back(id);
}

// Writes one quibra file holding everything `input` holds, its blocks coded at
// `level`, with `dictionary` (level 2 only) or none, or with long-range
// references (`long_range`, level 2 without a dictionary), through the writer
// the Python package uses (container::FileWriter). Progress is shown each time
// finished blocks are written.
Totals compress_file(Input& input, Output& output, int level,
                     std::shared_ptr<const level2::ShortCodec> dictionary, bool long_range, unsigned threads,
                     Progress& progress);

// Decompresses every quibra file that `input` holds one after another, checking
// every block and every trailer, through the reader the Python package uses
// (container::FileReader). Progress is shown each time text is written.
// Throws FormatError on damaged data, and for a file written with a
// dictionary other than `dictionary`.
Totals decompress_file(Input& input, Output& output, std::shared_ptr<const level2::ShortCodec> dictionary,
                       unsigned threads, Progress& progress);

// Writes bytes [start, end) of the text that `input` holds, as decompress_file
// would write them. In a seekable input the headers are read up to the block
// holding `start`, and decoding starts there; otherwise the text before it is
// decoded and dropped. Decoding stops once `end` is written: each block
// decoded is checked, but a file's trailer only when its text was read whole.
Totals extract_range(Input& input, Output& output, std::shared_ptr<const level2::ShortCodec> dictionary,
                     unsigned threads, uint64_t start, uint64_t end, Progress& progress);

// Walks the block headers without decoding the streams.
Totals list_file(Input& input);

}  // namespace quibra::cli
