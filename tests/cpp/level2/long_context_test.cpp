#include <gtest/gtest.h>

#include <cstdint>

#include "level2/long/long_context.h"

namespace {

using quibra::level2::LongContext;

// The decoder works out the lines of the next byte's contexts for its four
// possible last two bits at once and shares them between siblings alike in
// the word contexts and in whether they begin a word: that they also agree
// on whether they end one must hold in every state, or a sibling would get
// another's lines and the decoder another text than the encoder's.
TEST(LongContext, SiblingsAgreeOnEndingAWord) {
  for (const uint8_t before : {uint8_t{'a'}, uint8_t{0x80}, uint8_t{0xE4}, uint8_t{0xFC}, uint8_t{0x01}}) {
    for (const uint8_t then : {uint8_t{'a'}, uint8_t{0x80}, uint8_t{0xE4}, uint8_t{0xFC}}) {
      LongContext context;
      context.push(before);
      context.push(then);
      for (uint32_t c = 0; c < 256; ++c) {
        EXPECT_EQ(context.ends_word(static_cast<uint8_t>(c)), context.ends_word(static_cast<uint8_t>(c & ~3u)))
            << int{before} << " " << int{then} << " " << c;
      }
    }
  }
}

// Each code's last byte ends a word, whatever its length, and leaves the
// mark; the next byte keeps it if it begins a word and takes it back if not.
TEST(LongContext, MarksAWordsEndUntilTheNextByteSaysOtherwise) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool marked;  // after the bytes
    uint32_t last;  // the last byte the contexts see
  };
  const Row rows[] = {
      {"a one-byte code", {0x80}, true, LongContext::mark},
      {"a two-byte code, half", {0xE4}, false, 0xE4},
      {"a two-byte code", {0xE4, 0x85}, true, LongContext::mark},
      {"a three-byte code", {0xFC, 0x80, 0x80}, true, LongContext::mark},
      {"then a full stop", {0x80, '.'}, false, '.'},
      {"then a flag", {0x80, 0x01}, false, 0x01},
      {"letters", {'a', 'b'}, false, 'b'},
  };
  for (const Row& r : rows) {
    LongContext context;
    for (uint8_t c : r.bytes) context.push(c);
    EXPECT_EQ(context.marked != 0, r.marked) << r.name;
    EXPECT_EQ(context.text.c4 & 0xFF, r.last) << r.name;
  }
  LongContext context;
  context.push(0x80);
  context.push('.');
  EXPECT_EQ(context.text.c4 & 0xFFFF, (uint32_t{0x80} << 8) | '.');  // the mark taken back
  context.push(0x80);
  context.push(0x81);
  EXPECT_EQ(context.text.c4, (uint32_t{0x80} << 24) | (LongContext::mark << 16) | (0x81 << 8) | LongContext::mark);
}

}  // namespace
