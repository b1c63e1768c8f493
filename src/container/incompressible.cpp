#include "container/incompressible.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quibra::container {
namespace {

// Shannon entropy in bits of the distribution `counts` (of `total` events).
double entropy(const uint32_t* counts, size_t size, double total) {
  double bits = 0;
  for (size_t i = 0; i < size; ++i)
    if (counts[i] != 0) bits -= counts[i] * std::log2(counts[i] / total);
  return bits / total;
}

uint64_t load64(const char* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// A hash of the 16 bytes at `p`, with its low bit forced on so 0 marks an empty slot.
uint64_t window_hash(const char* p) {
  return ((load64(p) * 0x9E3779B97F4A7C15ull) ^ (load64(p + 8) * 0xC2B2AE3D27D4EB4Full)) | 1;
}

constexpr size_t window = 16;

// Whether some 32 bytes occur twice: every such repeat holds a 16-byte window
// starting at a multiple of 16 in its first occurrence, which the table of
// those windows finds at the second. A hash collision only says "repeat",
// which keeps the block on the compressing path.
bool has_long_repeat(std::string_view text) {
  if (text.size() < 2 * window) return false;
  const size_t windows = text.size() / window;
  size_t slots = 1;
  while (slots < 2 * windows) slots <<= 1;
  std::vector<uint64_t> hashes(slots, 0);
  std::vector<uint32_t> starts(slots, 0);
  for (size_t start = 0; start + window <= text.size(); start += window) {
    const uint64_t hash = window_hash(text.data() + start);
    size_t slot = hash & (slots - 1);
    while (hashes[slot] != 0 && hashes[slot] != hash) slot = (slot + 1) & (slots - 1);
    if (hashes[slot] == hash) return true;  // an aligned window seen before
    hashes[slot] = hash;
    starts[slot] = static_cast<uint32_t>(start);
  }
  for (size_t at = 0; at + window <= text.size(); ++at) {
    const uint64_t hash = window_hash(text.data() + at);
    for (size_t slot = hash & (slots - 1); hashes[slot] != 0; slot = (slot + 1) & (slots - 1))
      if (hashes[slot] == hash && starts[slot] != at) return true;
  }
  return false;
}

}  // namespace

bool looks_incompressible(std::string_view text) {
  if (text.size() < 2) return false;
  std::array<uint32_t, 256> singles{};
  std::vector<uint32_t> pairs(256 * 256, 0);
  auto previous = static_cast<uint8_t>(text[0]);
  ++singles[previous];
  for (size_t i = 1; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    ++singles[byte];
    ++pairs[previous << 8 | byte];
    previous = byte;
  }
  const double order0 = entropy(singles.data(), singles.size(), static_cast<double>(text.size()));
  if (order0 < incompressible_bits) return false;
  // Order 1: the entropy of the pairs less that of their first bytes, which
  // are the text's bytes but its last.
  --singles[previous];
  const double pairs_total = static_cast<double>(text.size() - 1);
  const double order1 = entropy(pairs.data(), pairs.size(), pairs_total) -
                        entropy(singles.data(), singles.size(), pairs_total);
  return order1 >= incompressible_bits && !has_long_repeat(text);
}

}  // namespace quibra::container
