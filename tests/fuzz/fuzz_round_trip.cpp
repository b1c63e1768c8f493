// Arbitrary bytes as a text: compressing and decompressing must give them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "level1/codec.h"
#include "engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const quibra::Engine& e = quibra::builtin_engine();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto back = quibra::decompress(quibra::compress(text, e), e);
  if (back != text) std::abort();
  return 0;
}
