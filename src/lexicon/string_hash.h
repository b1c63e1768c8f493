#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quibra {

// Hash of a byte string that lets the index be searched with a string_view,
// without building a string. Keys are mostly a few bytes long, so it reads
// them in at most two loads and mixes with one wide multiplication.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept {
    const char* p = s.data();
    size_t n = s.size();
    uint64_t h = 0x9E3779B97F4A7C15u ^ n;
    for (; n > 16; p += 16, n -= 16) h = mix(load8(p) ^ h, load8(p + 8) ^ 0xE7037ED1A0B428DBu);
    uint64_t a = 0;
    uint64_t b = 0;
    if (n >= 8) {
      a = load8(p);
      b = load8(p + n - 8);
    } else if (n >= 4) {
      a = load4(p);
      b = load4(p + n - 4);
    } else if (n > 0) {
      a = uint64_t{static_cast<unsigned char>(p[0])} << 16 |
          uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 | static_cast<unsigned char>(p[n - 1]);
    }
    return mix(a ^ h, b ^ 0xA0761D6478BD642Fu ^ s.size());
  }

 private:
  static uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static uint64_t load4(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  // Both halves of the 128-bit product, folded: every input bit reaches every
  // output bit: the index takes a slot from the low bits and a tag from the high ones.
  static uint64_t mix(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
  }
};

}  // namespace quibra
