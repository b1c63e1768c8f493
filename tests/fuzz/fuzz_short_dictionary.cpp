// Arbitrary bytes as a dictionary: loading may fail with BadDictionary, never
// crash, read out of bounds, hang or allocate without bound. Past 20 bytes the
// header's magic, id, prior and checksum are set right first, so the fuzzer
// reaches the content's decoder.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "level2/short_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quibra::level2;
  static const ShortCodec& plain = builtin_short_codec();
  if (size > 1024) return 0;  // a forged dictionary may ask for 2840 coded bytes per byte
  std::vector<uint8_t> b(data, data + size);
  if (size >= 20) {
    const uint32_t id = std::max<uint32_t>(short_model::checksum(std::span(b).subspan(16, size - 20)), 1);
    std::memcpy(b.data(), "QBD\1", 4);
    std::memcpy(b.data() + 4, &id, 4);
    const uint32_t prior = short_model::checksum(plain.prior);
    std::memcpy(b.data() + 8, &prior, 4);
    const uint32_t sum = short_model::checksum(std::span(b).first(size - 4));
    std::memcpy(b.data() + size - 4, &sum, 4);
  }
  try {
    with_dictionary(plain, b);
  } catch (const BadDictionary&) {
  }
  return 0;
}
