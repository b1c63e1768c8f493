// Arbitrary bytes as a stream: decoding may fail with an exception, but must
// never crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "level1/codec.h"
#include "common/varint.h"
#include "engine/engine.h"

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
  try {
    quibra::decompress(stream, quibra::builtin_engine());
  } catch (const std::exception&) {
  }
  return 0;
}
