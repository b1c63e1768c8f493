#pragma once
#include <array>
#include <cstdint>

namespace quibra {

// The three byte classes of the tokenizer, fixed to what the C library reports in
// the "C" locale for unsigned bytes: the process locale must not change how a text
// is cut, or a stream written in one locale would not decode in another.
enum class ByteClass : uint8_t { Other, Word, Space };

inline constexpr std::array<ByteClass, 256> byte_classes = [] {
  std::array<ByteClass, 256> table{};  // every byte starts as Other
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = ByteClass::Word;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = ByteClass::Word;
  for (int c = '0'; c <= '9'; ++c) table[c] = ByteClass::Word;
  table['_'] = ByteClass::Word;
  for (int c : {0x20, 0x09, 0x0A, 0x0B, 0x0C, 0x0D}) table[c] = ByteClass::Space;
  return table;
}();

constexpr ByteClass byte_class(char c) { return byte_classes[static_cast<unsigned char>(c)]; }
constexpr bool is_word_byte(char c) { return byte_class(c) == ByteClass::Word; }
inline bool is_space_byte(char c) { return byte_class(c) == ByteClass::Space; }

// The classes of eight bytes at once, each byte of x on its own, as the 0x80
// bit of each byte that is of the class: a run's end is then found from
// the lowest bit set, where a branch per byte mispredicted at nearly every
// run's end. Each test adds to the low seven bits of every byte a number that
// sets its 0x80 bit exactly when the byte is at least some bound, so no sum
// carries into the next byte; a byte with its high bit set is Other.
namespace byte_lanes {

inline constexpr uint64_t each = 0x0101010101010101u;
inline constexpr uint64_t high = 0x80 * each;

// The bytes whose low seven bits lie in [low, high_bound].
constexpr uint64_t in_range(uint64_t low7, unsigned low, unsigned high_bound) {
  return (low7 + (0x80 - low) * each) & ~(low7 + (0x7f - high_bound) * each) & high;
}

}  // namespace byte_lanes

constexpr uint64_t word_bytes(uint64_t x) {
  using namespace byte_lanes;
  const uint64_t low7 = x & ~high;
  // Setting 0x20 maps the upper-case letters onto the lower-case ones and no
  // other byte onto a letter.
  const uint64_t letters = in_range(low7 | 0x20 * each, 'a', 'z');
  return (letters | in_range(low7, '0', '9') | in_range(low7, '_', '_')) & ~x;
}

constexpr uint64_t space_bytes(uint64_t x) {
  using namespace byte_lanes;
  const uint64_t low7 = x & ~high;
  return (in_range(low7, 0x09, 0x0D) | in_range(low7, ' ', ' ')) & ~x;
}

// The bytes of x that are not of class c.
constexpr uint64_t bytes_not_of_class(uint64_t x, ByteClass c) {
  const uint64_t word = word_bytes(x);
  const uint64_t space = space_bytes(x);
  const uint64_t of_class = c == ByteClass::Word ? word : c == ByteClass::Space ? space : ~(word | space);
  return ~of_class & byte_lanes::high;
}

constexpr bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
constexpr char lower_byte(char c) { return is_upper_letter(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
inline char upper_byte(char c) { return is_lower_letter(c) ? static_cast<char>(c - ('a' - 'A')) : c; }

}  // namespace quibra
