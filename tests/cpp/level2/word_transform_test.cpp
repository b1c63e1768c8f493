#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "level2/builtin_primer.h"
#include "level2/primer.h"
#include "level2/word_transform.h"
#include "lexicon/lexicon.h"

namespace {

using quibra::level2::decode_words;
using quibra::level2::encode_words;
using quibra::level2::WordCodes;

const quibra::level2::WordCodes& codes() { return quibra::level2::builtin_word_codes(); }

std::vector<uint8_t> encode(const std::string& text) { return encode_words(text, codes()); }

TEST(WordTransform, CodesOnlyWholeVocabularyWordsInTheirThreeCases) {
  struct Row {
    const char* text;
    size_t coded_size;  // bytes after the transform
  };
  const Row rows[] = {
      {"the", 1},         // the most common word: one byte
      {"The", 2},         // capitalized: flag + code
      {"THE", 2},         // upper case: flag + code
      {"tHe", 3},         // mixed case stays literal
      {"the the", 3},     // two codes and the space
      {"thezzq", 6},      // not a vocabulary word: literal
      {"new york", 0},    // phrases are not coded as one (size checked below)
      {"\x80", 2},        // a code byte in the text is escaped
      {"\x03", 2},        // so is the escape byte
  };
  for (const Row& r : rows) {
    const std::vector<uint8_t> coded = encode(r.text);
    if (r.coded_size > 0) {
      EXPECT_EQ(coded.size(), r.coded_size) << r.text;
    }
    EXPECT_EQ(decode_words(coded, codes(), 1000), r.text) << r.text;
  }
  EXPECT_LT(encode("new york").size(), std::string("new york").size());
}

TEST(WordTransform, EveryCodeDecodesToItsWord) {
  // Through the encoder: every word is coded (no letter is left) and comes
  // back as itself.
  std::string text;
  for (size_t code = 0; code < codes().token_of_code.size(); code += 97) {
    text += codes().lexicon->tokens[static_cast<size_t>(codes().token_of_code[code])];
    text += code % 3 == 0 ? " " : code % 3 == 1 ? ", " : ".\n";
  }
  const std::vector<uint8_t> coded = encode(text);
  EXPECT_EQ(std::count_if(coded.begin(), coded.end(), [](uint8_t c) { return c >= 'a' && c <= 'z'; }), 0);
  EXPECT_EQ(decode_words(coded, codes(), text.size()), text);
}

TEST(WordTransform, RefusesWhatNoEncoderWrites) {
  struct Row {
    const char* name;
    std::vector<uint8_t> coded;
  };
  const Row rows[] = {
      {"escape at the end", {'a', 0x03}},
      {"flag at the end", {0x01}},
      {"flag before a literal", {0x02, 'a'}},
      {"two-byte code cut short", {0xF0}},
      {"two-byte code ended by a low byte", {0xF0, 'a'}},
      {"three-byte code cut short", {0xFF, 0x80}},
      {"code beyond the vocabulary", {0xFF, 0xFF, 0xFF}},
  };
  for (const Row& r : rows) {
    EXPECT_THROW(decode_words(r.coded, codes(), 1000), std::runtime_error) << r.name;
  }
}

TEST(WordTransform, RefusesOutputBeyondTheDeclaredLength) {
  const std::vector<uint8_t> coded = encode("the cat sat on the mat");
  EXPECT_EQ(decode_words(coded, codes(), 22), "the cat sat on the mat");
  EXPECT_THROW(decode_words(coded, codes(), 21), std::runtime_error);
}

// What the long model codes: the transform's output without the one space
// between two words, which comes back exactly.
TEST(WordSpaces, LeaveOutOnlyTheOneSpaceBetweenTwoWords) {
  struct Row {
    const char* text;
    size_t fewer;  // bytes dropped
  };
  const Row rows[] = {
      {"the cat sat", 2},          // both spaces between words
      {"The Cat SAT", 2},          // before a case flag too
      {"the  cat", 0},             // two spaces stay
      {"the\ncat the, cat", 1},    // a line break and ", " stay
      {" the cat ", 1},            // spaces at the ends stay
      {"the zzqx the", 0},         // a word spelt out is no word's code
      {"the \x04 the \x04", 0},    // a literal join byte gains an escape, a space goes
      {"", 0},
  };
  for (const Row& r : rows) {
    const std::vector<uint8_t> coded = encode(r.text);
    const std::vector<uint8_t> joined = quibra::level2::drop_word_spaces(coded);
    const std::string_view text(r.text);
    const auto joins = static_cast<size_t>(std::count(text.begin(), text.end(), '\x04'));
    EXPECT_EQ(joined.size() + r.fewer, coded.size() + joins) << r.text;
    EXPECT_EQ(quibra::level2::restore_word_spaces(joined), coded) << r.text;
  }
}

TEST(WordSpaces, TwoCodesSideBySideKeepAJoin) {
  // The transform never writes these, but the two steps must undo each other
  // whatever the coded bytes: codes with no space between them, a join byte
  // that is a literal, a word cut short at the end.
  const std::vector<std::vector<uint8_t>> rows = {
      {0x80, 0x81},  {0x80, 0x01, 0x81}, {0xE4, 0x80, 0xFC, 0x80, 0x80}, {0x80, ' ', 0x04, ' ', 0x81},
      {0x80, ' ', 0xF0}, {0x03, 0x80, ' ', 0x80}, {0x80, ' ', 0x01}, {0x03},
  };
  for (const std::vector<uint8_t>& coded : rows) {
    EXPECT_EQ(quibra::level2::restore_word_spaces(quibra::level2::drop_word_spaces(coded)), coded);
  }
  EXPECT_EQ(quibra::level2::drop_word_spaces(rows[0]), (std::vector<uint8_t>{0x80, 0x04, 0x81}));
}

TEST(WordSpaces, RefuseAJoinWithoutAWord) {
  for (const std::vector<uint8_t>& joined : {std::vector<uint8_t>{0x80, 0x04}, std::vector<uint8_t>{0x80, 0x04, 'a'}}) {
    EXPECT_THROW(quibra::level2::restore_word_spaces(joined), std::runtime_error);
  }
}

}  // namespace

// The codes the build laid out must be the ones numbering the lexicon gives,
// or streams would name other words than a build numbering them reads.
TEST(BuiltinWordCodes, AreTheLexiconsOwn) {
  const WordCodes numbered = quibra::level2::word_codes(*codes().lexicon);
  EXPECT_TRUE(std::ranges::equal(codes().code_of_token, numbered.code_of_token));
  EXPECT_TRUE(std::ranges::equal(codes().token_of_code, numbered.token_of_code));
  EXPECT_GT(codes().token_of_code.size(), 60000u);
}

TEST(BuiltinWordCodes, MissingOrDamagedAreRefused) {
  const std::span<const uint8_t> laid_out = quibra::level2::builtin_word_code_bytes();
  // Copies in int32 storage, so that only the damage differs from the real ones.
  const auto copy = [&](size_t size) {
    std::vector<int32_t> words((size + 3) / 4);
    std::memcpy(words.data(), laid_out.data(), std::min(size, laid_out.size()));
    return words;
  };
  std::vector<int32_t> flipped = copy(laid_out.size());
  flipped[flipped.size() / 2] ^= 1;
  const std::vector<int32_t> cut = copy(laid_out.size() - 4);  // a word short
  const std::vector<int32_t> whole = copy(laid_out.size());
  const quibra::Lexicon other = quibra::lexicon_from_list("the\nof\nand\n").lexicon;
  const auto bytes = [](const std::vector<int32_t>& w, size_t size) {
    return std::span(reinterpret_cast<const uint8_t*>(w.data()), size);
  };
  const struct {
    const char* name;
    const quibra::Lexicon& lexicon;
    std::span<const uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"missing", *codes().lexicon, {}, "level 2's built-in word codes are missing"},
      {"one bit changed", *codes().lexicon, bytes(flipped, laid_out.size()),
       "level 2's built-in word codes are damaged or not this lexicon's"},
      {"cut short", *codes().lexicon, bytes(cut, laid_out.size() - 4),
       "level 2's built-in word codes are damaged or not this lexicon's"},
      {"another lexicon", other, bytes(whole, laid_out.size()),
       "level 2's built-in word codes are damaged or not this lexicon's"},
  };
  for (const auto& c : cases) {
    try {
      quibra::level2::view_word_codes(c.lexicon, c.bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const quibra::level2::BadPrimer& error) {
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
  }
  EXPECT_EQ(quibra::level2::view_word_codes(*codes().lexicon, bytes(whole, laid_out.size())).token_of_code.size(),
            codes().token_of_code.size());
}
