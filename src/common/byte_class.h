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

inline ByteClass byte_class(char c) { return byte_classes[static_cast<unsigned char>(c)]; }
inline bool is_word_byte(char c) { return byte_class(c) == ByteClass::Word; }
inline bool is_space_byte(char c) { return byte_class(c) == ByteClass::Space; }

inline bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
inline char lower_byte(char c) { return is_upper_letter(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
inline char upper_byte(char c) { return is_lower_letter(c) ? static_cast<char>(c - ('a' - 'A')) : c; }

}  // namespace quibra
