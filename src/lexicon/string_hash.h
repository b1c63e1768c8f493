#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quibra {

// The bytes of x that are ASCII upper-case letters, as their 0x80 bits. The
// sums are of each byte's low seven bits, so none carries into the next byte;
// a byte with its high bit set is no letter.
inline uint64_t upper_letter_bytes(uint64_t x) {
  constexpr uint64_t each_byte = 0x0101010101010101u;
  const uint64_t low = x & (0x7f * each_byte);
  return (low + (0x80 - 'A') * each_byte) & ~(low + (0x80 - 'Z' - 1) * each_byte) & ~x & (0x80 * each_byte);
}

// Hash of a byte string that lets the index be searched with a string_view,
// without building a string. Keys are mostly a few bytes long, so it reads
// them in at most two loads and mixes with one wide multiplication.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept {
    return hash(s, [](uint64_t word) { return word; });
  }
  // The hash of s in lower case (ASCII letters lowered, as lower_byte does),
  // from s as written: each word is lowered as it is read, all its bytes at
  // once, where lowering a copy first cost a short word several times more.
  static size_t of_lower(std::string_view s) noexcept {
    return hash(s, [](uint64_t word) { return word | upper_letter_bytes(word) >> 2; });
  }

 private:
  // `read` is applied to every word loaded; it must act on each byte alone.
  template <typename Read>
  static size_t hash(std::string_view s, Read read) noexcept {
    const char* p = s.data();
    size_t n = s.size();
    uint64_t h = 0x9E3779B97F4A7C15u ^ n;
    for (; n > 16; p += 16, n -= 16) h = mix(read(load8(p)) ^ h, read(load8(p + 8)) ^ 0xE7037ED1A0B428DBu);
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
    return mix(read(a) ^ h, read(b) ^ 0xA0761D6478BD642Fu ^ s.size());
  }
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

// A text's first 8 bytes, zeros after a shorter one: with its length, all of
// a text of 8 bytes or fewer, so that a table can tell such texts apart
// without their bytes. In as few loads as the length allows, none past the end.
inline uint64_t text_head(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t head = 0;
  if (n >= 8) {
    std::memcpy(&head, p, 8);
  } else if (n >= 4) {
    // Two loads that overlap where n < 8; the overlap holds the same bytes.
    uint32_t first = 0;
    uint32_t last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    head = first | uint64_t{last} << (8 * (n - 4));
  } else if (n > 0) {
    head = uint64_t{static_cast<unsigned char>(p[0])} | uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)) |
           uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
  }
  return head;
}

// The same, where the 8 bytes from the text's start can be read (up to
// readable_end, the end of the input the text is a slice of): one load and a
// mask, with no branch on the length, which mispredicted on most records of
// prose (it mixes texts of 1-3, 4-7 and 8 bytes or more).
inline uint64_t text_head(std::string_view text, const char* readable_end) {
  if (text.empty() || readable_end - text.data() < 8) return text_head(text);
  uint64_t bytes;
  std::memcpy(&bytes, text.data(), 8);
  const size_t n = text.size();
  return n >= 8 ? bytes : bytes & ((uint64_t{1} << (8 * n)) - 1);
}

// A hash of a text given its head: of the head and length alone for a text
// of 8 bytes or fewer (almost every one), StringHash otherwise. It is not
// StringHash: a table keyed by text alone, not searched with the vocabulary's
// hashes, takes it to save reading a short text again with branches on its
// length.
inline size_t head_hash(std::string_view text, uint64_t head) {
  if (text.size() > 8) return StringHash{}(text);
  const unsigned __int128 product =
      static_cast<unsigned __int128>(head ^ 0x9E3779B97F4A7C15u) * (0xA0761D6478BD642Fu ^ text.size());
  return static_cast<size_t>(static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64));
}

}  // namespace quibra
