#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/token_record.h"

namespace quibra::testing {

// Random byte strings built from stretches of the shapes that stress the cutting:
// arbitrary bytes (all 256 values), whitespace runs, long word runs and words
// taken from `words` in random case, with or without single spaces between them.
inline std::string random_text(std::mt19937& rng, const std::vector<std::string>& words) {
  static constexpr std::string_view word_bytes =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
  static constexpr std::string_view spaces = " \t\n\v\f\r";
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string text;
  const size_t stretches = pick(12);
  for (size_t s = 0; s < stretches; ++s) {
    const size_t length = 1 + pick(pick(4) == 0 ? 200 : 8);
    switch (pick(5)) {
      case 0:
        for (size_t i = 0; i < length; ++i) text += static_cast<char>(pick(256));
        break;
      case 1:
        for (size_t i = 0; i < length; ++i) text += spaces[pick(pick(2) == 0 ? 1 : spaces.size())];
        break;
      case 2:
        for (size_t i = 0; i < length; ++i) text += word_bytes[pick(word_bytes.size())];
        break;
      default:
        if (words.empty()) break;
        for (size_t i = 0; i < length; ++i) {
          for (char c : words[pick(words.size())]) {
            text += pick(3) == 0 && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
          }
          if (pick(2) == 0) text += ' ';
        }
    }
  }
  return text;
}

inline std::string joined(const TokenizedText& t) {
  std::string out(t.leading);
  for (const TokenRecord& r : t.records) {
    out += r.text;
    out += r.separator;
  }
  return out;
}

}  // namespace quibra::testing
