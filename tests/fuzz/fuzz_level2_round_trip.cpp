// Arbitrary bytes as a text: level 2 must give them back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "level2/level2.h"
#include "level2/word_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& codes = quibra::level2::builtin_word_codes();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto stream = quibra::level2::compress(text, codes);
  if (quibra::level2::decompress(stream, codes) != text) std::abort();
  return 0;
}
