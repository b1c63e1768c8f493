#pragma once
#include <cstdint>

#include "common/byte_class.h"
#include "level2/model/hash.h"
#include "level2/word_transform.h"

namespace quibra::level2 {

// What both models know of the coded bytes before the current one: the last
// four bytes, the word in progress and the two words before it (hashes, 0
// for none).
struct TextContext {
  uint32_t c4 = 0;  // zeros before the text
  uint32_t word = 0;
  uint32_t word1 = 0;
  uint32_t word2 = 0;

  void push(uint8_t c) {
    c4 = (c4 << 8) | c;
    if (is_coded_word_byte(c)) {
      word = next_word_hash(word, static_cast<uint8_t>(lower_byte(static_cast<char>(c))));
    } else if (word != 0) {
      word2 = word1;
      word1 = word;
      word = 0;
    }
  }

  // The word context: between words it also sees the byte before, which
  // tells a space from a full stop or a line break.
  uint32_t word_context() const { return word != 0 ? word : 0x1000 + (c4 & 0xFF); }
};

}  // namespace quibra::level2
