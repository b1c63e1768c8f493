// Arbitrary bytes as a compact level 2 stream, with and without a dictionary:
// decoding may fail with an exception, never crash, read out of bounds, hang or
// allocate without bound. The same bytes as a text must come back exactly.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "level2/short_codec.h"

namespace {

using namespace quibra::level2;

const ShortCodec& codec(bool dictionary) {
  static const ShortCodec& plain = builtin_short_codec();
  static const ShortCodec trained = [] {
    const std::string_view samples[] = {"Meeting moved to 3pm, room B.", "Lunch at noon? Reply by 11."};
    return with_dictionary(plain, train_dictionary(plain, samples, 4096));
  }();
  return dictionary ? trained : plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool dictionary : {false, true}) {
    try {
      decompress_short(codec(dictionary), {data, size}, 1 << 12);  // a cap keeps each run short
    } catch (const std::exception&) {
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (decompress_short(codec(dictionary), compress_short(codec(dictionary), text), size) != text) std::abort();
  }
  return 0;
}
