// Arbitrary bytes as a stream: decoding may fail with an exception, but must
// never crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "codec/codec.h"
#include "module/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const quibra::EngineState& e = quibra::ensure_engine();
  try {
    quibra::decompress_stream(std::span<const uint8_t>(data, size), e.lexicon.tokens,
                              e.lexicon.index, e.router, e.lexicon.expert_count,
                              e.lexicon.capacity);
  } catch (const std::exception&) {
  }
  return 0;
}
