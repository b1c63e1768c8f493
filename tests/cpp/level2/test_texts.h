#pragma once
// The level-2 tests' one source of made-up text: a fixed pseudo-random
// sequence, so every run and machine sees the same texts.
#include <cctype>
#include <cstdint>
#include <string>

#include "level2/word_transform.h"

namespace level2_test {

struct Random {
  uint32_t state;
  uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

inline std::string random_bytes(size_t n, uint32_t seed) {
  Random r{seed};
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(r.next() >> 24);
  return s;
}

// Words of the built-in vocabulary in random order and case, with punctuation
// and line breaks: text that exercises the word codes, flags and every model.
inline std::string generated_text(size_t n, uint32_t seed) {
  const auto& tokens = quibra::level2::builtin_word_codes().lexicon->tokens;
  const char* seps[] = {" ", " ", " ", ", ", ". ", "\n", ";\n\n", " \"", "' "};
  Random r{seed};
  std::string s;
  while (s.size() < n) {
    const uint32_t x = r.next();
    // Mostly common words: a rank skewed towards the front of the list.
    const uint32_t k = x >> 8;
    const size_t rank = (k % 1000) * (k % 1000) * (k % 61) / 1000 % tokens.size();
    std::string w(tokens[rank]);
    if ((x & 15) == 0 && !w.empty()) w[0] = static_cast<char>(std::toupper(w[0]));
    if ((x & 255) == 1) {
      for (char& c : w) c = static_cast<char>(std::toupper(c));
    }
    s += w;
    s += seps[(x >> 4) % 9];
  }
  s.resize(n);
  return s;
}

}  // namespace level2_test
