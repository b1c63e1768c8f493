#pragma once
#include <cstdint>

#include "level2/model/text_context.h"
#include "level2/word_transform.h"

namespace quibra::level2 {

// What the long model knows of the coded bytes before the current one. Its
// text leaves out the space between two words (drop_word_spaces), so after
// the last byte of a word's code the model reads a mark, as if that space
// were there: the contexts after a word are then those of a word's end,
// shared by every word, as the contexts after a space were. If the next
// byte does not begin a word (a full stop, a line break, the space before a
// number), the mark is taken back and the byte follows the word itself.
struct LongContext {
  // Stands for the space that may follow a word: a control byte that the
  // coded text holds only escaped or as a join.
  static constexpr uint8_t mark = word_join;

  TextContext text;  // the bytes so far, with the mark after a word
  TextContext unmarked;  // the same without the mark, while marked
  uint32_t marked = 0;  // 1 while the last byte was a word's last (all u32: saved as bytes, without padding)
  uint32_t code_left = 0;  // bytes still to come of the word's code in progress

  // A byte of the high half begins a word only between codes.
  bool begins_word(uint8_t c) const { return begins_coded_word(c) && (c < 0x80 || code_left == 0); }
  // Whether `c` is the last byte of a word's code. The same for the four
  // bytes that differ in their low two bits (the code lengths change at
  // multiples of four), which share their contexts' lines.
  bool ends_word(uint8_t c) const {
    return c >= 0x80 && (code_left == 0 ? word_code_length(c) == 1 : code_left == 1);
  }
  // The bytes that `c` follows.
  const TextContext& before(uint8_t c) const { return marked != 0 && !begins_word(c) ? unmarked : text; }
  // The last four bytes after `c`, with the mark if `c` ends a word.
  uint32_t c4_after(uint8_t c) const {
    const uint32_t c4 = (before(c).c4 << 8) | c;
    return ends_word(c) ? (c4 << 8) | mark : c4;
  }

  void push(uint8_t c) {
    const bool ends = ends_word(c);
    if (marked != 0 && !begins_word(c)) text = unmarked;
    text.push(c);
    code_left = c < 0x80 ? 0 : code_left == 0 ? word_code_length(c) - 1 : code_left - 1;
    marked = ends ? 1 : 0;
    if (ends) {
      unmarked = text;
      text.push(mark);
    }
  }
};

}  // namespace quibra::level2
