// Arbitrary bytes as a stream: decoding may fail with an exception, but must
// never crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "codec/codec.h"
#include "codec/varint.h"
#include "module/engine.h"

namespace {

// A stream may legitimately stand for a text of up to its record count times
// 64 KiB (repeats copy whole records), so huge counts only measure the memory
// limit. Keep the worst case within the fuzzer's budget.
constexpr uint64_t max_records = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> stream(data, size);
  size_t position = 0;
  if (static_cast<uint32_t>(quibra::read_varint(stream, position)) > max_records) return 0;
  const quibra::EngineState& e = quibra::ensure_engine();
  try {
    quibra::decompress_stream(stream, e.lexicon.tokens, e.lexicon.index, e.router,
                              e.lexicon.expert_count, e.lexicon.capacity);
  } catch (const std::exception&) {
  }
  return 0;
}
