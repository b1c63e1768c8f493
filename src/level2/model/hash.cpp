/*
 * Reduces a byte span to one check value, with a multiply-and-xor loop for 32 bits or XXH3 for 64.
 */
#include "level2/model/hash.h"

#include <xxhash.h>

#include <cstring>

namespace quibra::level2 {

uint32_t checksum(std::span<const uint8_t> bytes) {
  // The length seeds the hash, so inputs that differ only in trailing zero bytes start from
  // different values.
  uint64_t h = 0x9E3779B97F4A7C15u ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 29;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0xC4CEB9FE1A85EC53u;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

uint64_t data_check(std::span<const uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

}  // namespace quibra::level2
