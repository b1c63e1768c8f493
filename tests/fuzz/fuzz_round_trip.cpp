// Arbitrary bytes as a text: compressing and decompressing must give them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "codec/codec.h"
#include "module/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const quibra::EngineState& e = quibra::ensure_engine();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto stream = quibra::compress_text(text, e.lexicon.index, e.key_filter, e.router,
                                            e.lexicon.expert_count, e.lexicon.capacity);
  const auto back = quibra::decompress_stream(stream, e.lexicon.tokens, e.lexicon.index,
                                              e.router, e.lexicon.expert_count,
                                              e.lexicon.capacity);
  if (back != text) std::abort();
  return 0;
}
