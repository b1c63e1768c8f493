// Arbitrary bytes after the current model's header as a level 2 stream (the
// header's two bytes are checked first; the fuzzer's time goes to what
// follows): decoding may fail with an exception, but must never crash, read
// out of bounds, hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "common/varint.h"
#include "level2/level2.h"
#include "level2/word_transform.h"

namespace {

// A short stream may stand for millions of coded bytes of a predictable text;
// such lengths only measure the decoder's speed. Keep the fuzzer's runs short.
constexpr uint64_t max_coded_bytes = 1 << 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& codes = quibra::level2::builtin_word_codes();
  // The header as the encoder writes it: an empty text's stream begins with it.
  static const std::vector<uint8_t> empty = quibra::level2::compress("", codes);
  std::vector<uint8_t> stream(empty.begin(), empty.begin() + 2);
  stream.insert(stream.end(), data, data + size);
  size_t position = 2;
  quibra::read_varint(stream, position);
  if (quibra::read_varint(stream, position) > max_coded_bytes) return 0;
  try {
    quibra::level2::decompress(stream, codes);
  } catch (const std::exception&) {
  }
  return 0;
}
