#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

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
  // output bit, which the table needs from the high bits and the low 7 alike.
  static uint64_t mix(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
  }
};

// Lower-case token text -> token index. Look keys up with index.find(std::string_view).
// Open addressing: a lookup probes one small group of slots instead of chasing
// list nodes, which is most of its cost in the tokenizer and the coder.
using TokenIndex = absl::flat_hash_map<std::string, int32_t, StringHash, std::equal_to<>>;

struct Lexicon {
  std::vector<std::string> tokens;  // expert_count * capacity slots
  TokenIndex index;
  int32_t capacity = 0;
};

// A lexicon and what building it found, for a front end that reports it.
struct BuiltLexicon {
  Lexicon lexicon;
  bool builtin = false;       // the file could not be opened: the built-in list was read
  int32_t unique_tokens = 0;  // distinct entries, phrases and affixes included
};

// Reads the vocabulary from `path`, or from the built-in list when it cannot be
// opened.
BuiltLexicon build_lexicon(const std::string& path);

}  // namespace quibra
