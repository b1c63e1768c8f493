// Arbitrary bytes as .qb files, fed in pieces and read in capped pieces on one
// or two threads: it may fail with an exception but must never crash, and the
// text and the error must be those of the same bytes fed and read at once. The reader holds a
// small dictionary, so version-3 files naming its id reach the primed
// level-2 decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "container/file_reader.h"

namespace {

// The text, then "!" and the error message if there was one.
std::string decode(std::span<const uint8_t> file, size_t piece, size_t cap, unsigned threads) {
  using namespace quibra::level2;
  static const auto dictionary = [] {
    const std::string_view samples[] = {"The cat sat on the mat.", "Meet me at the station at six."};
    const std::vector<uint8_t> bytes = train_dictionary(builtin_short_codec(), samples, 1000);
    return std::make_shared<const ShortCodec>(with_dictionary(builtin_short_codec(), bytes));
  }();
  quibra::container::FileReader reader(threads, dictionary);
  std::string out;
  try {
    for (size_t at = 0; at < file.size(); at += piece) {
      reader.feed(file.subspan(at, std::min(piece, file.size() - at)));
      while (!reader.needs_input()) out += reader.read(cap);
    }
    reader.end_of_input();
    while (!reader.eof()) out += reader.read(cap);
  } catch (const std::exception& error) {
    out += std::string("!") + error.what();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> file(data + 2, size - 2);
  const unsigned threads = 1 + (data[0] & 1);
  if (decode(file, data[0] / 2 + 1, data[1] + 1, threads) != decode(file, file.size() + 1, SIZE_MAX, 1))
    __builtin_trap();
  return 0;
}
