// Arbitrary bytes as a .qb file, fed in pieces and read in capped pieces: it
// may fail with an exception but must never crash, and the text and the error
// must be those of the same bytes fed and read at once. The reader holds a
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

#include "container/member_decoder.h"

namespace {

// The text, then "!" and the error message if there was one.
std::string decode(std::span<const uint8_t> file, size_t piece, size_t cap) {
  using namespace quibra::level2;
  static const auto dictionary = [] {
    const std::string_view samples[] = {"The cat sat on the mat.", "Meet me at the station at six."};
    const std::vector<uint8_t> bytes = train_dictionary(builtin_short_codec(), samples, 1000);
    return std::make_shared<const ShortCodec>(with_dictionary(builtin_short_codec(), bytes));
  }();
  quibra::container::MemberDecoder decoder(true, dictionary);
  std::string out;
  try {
    for (size_t at = 0; at < file.size() && !decoder.eof(); at += piece) {
      decoder.feed(file.subspan(at, std::min(piece, file.size() - at)));
      while (!decoder.needs_input() && !decoder.eof()) out += decoder.read(cap);
      out += decoder.read(cap);
    }
    decoder.end_of_input();
  } catch (const std::exception& error) {
    out += std::string("!") + error.what();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> file(data + 2, size - 2);
  if (decode(file, data[0] + 1, data[1] + 1) != decode(file, file.size() + 1, SIZE_MAX)) __builtin_trap();
  return 0;
}
