/*
 * Checks the first cut of a text into runs of word bytes and runs of other bytes, each stored with
 * the whitespace that follows it. Whitespace before the first run is kept apart as `leading`, so
 * the pieces joined in order give the input back. Fixed examples come first, then the byte classes
 * the cut rests on, then random texts tested for the general rules.
 */
#include "tokenizer/pre_tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tokenizer/random_text.h"
#include "common/byte_class.h"

namespace quibra {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Copies the records into plain string pairs, so that whole results can be compared by content in
// one step.
Records records_of(const TokenizedText& t) {
  Records out;
  for (const TokenRecord& r : t.records) out.emplace_back(r.text, r.separator);
  return out;
}

struct PreTokenizeCase {
  std::string input;
  std::string leading;
  Records records;
};

TEST(PreTokenize, Examples) {
  // In "  Hello, world!" the comma ends the run "Hello" with an empty separator and itself takes
  // the space. Whitespace alone yields no records. The case with a NUL passes its length, 6,
  // because the string would otherwise end at that byte.
  const std::vector<PreTokenizeCase> cases = {
      {"", "", {}},
      {"   ", "   ", {}},
      {" \t\n\v\f\r", " \t\n\v\f\r", {}},
      {"  Hello, world!\n", "  ", {{"Hello", ""}, {",", " "}, {"world", ""}, {"!", "\n"}}},
      {"a\t\tb", "", {{"a", "\t\t"}, {"b", ""}}},
      {"...?!", "", {{"...?!", ""}}},
      {"x--y", "", {{"x", ""}, {"--", ""}, {"y", ""}}},
      {"don't", "", {{"don", ""}, {"'", ""}, {"t", ""}}},
      {"snake_case_42", "", {{"snake_case_42", ""}}},
      {"abc123 ", "", {{"abc123", " "}}},
      {"na\xC3\xAFve", "", {{"na", ""}, {"\xC3\xAF", ""}, {"ve", ""}}},
      // NUL, DEL and the other control bytes are other bytes, not whitespace.
      {std::string("a\0\x01\x7F b", 6), "", {{"a", ""}, {std::string("\0\x01\x7F", 3), " "}, {"b", ""}}},
  };
  for (const PreTokenizeCase& c : cases) {
    const TokenizedText t = pre_tokenize(c.input);
    EXPECT_EQ(t.leading, c.leading) << c.input;
    EXPECT_EQ(records_of(t), c.records) << c.input;
  }
}

TEST(PreTokenize, ByteClassesAreThoseOfTheCLocale) {
  // An int counter can reach 256 and end the loop, which an 8-bit char could not.
  for (int c = 0; c < 256; ++c) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
    EXPECT_EQ(is_word_byte(static_cast<char>(c)), word) << c;
    EXPECT_EQ(is_space_byte(static_cast<char>(c)), space) << c;
  }
}

// Every text is one run of a single class, separators are maximal whitespace runs,
// and nothing is lost.
TEST(PreTokenize, RandomTextsKeepEveryByteInRunsOfOneClass) {
  std::mt19937 rng(20261215);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string input = testing::random_text(rng, {"play", "ground", "the"});
    const TokenizedText t = pre_tokenize(input);
    ASSERT_EQ(testing::joined(t), input);
    for (char c : t.leading) ASSERT_TRUE(is_space_byte(c));
    for (size_t i = 0; i < t.records.size(); ++i) {
      const TokenRecord& r = t.records[i];
      // Comes before the read of text[0], which needs a byte to classify.
      ASSERT_FALSE(r.text.empty());
      const ByteClass run_class = byte_class(r.text[0]);
      ASSERT_NE(run_class, ByteClass::Space);
      for (char c : r.text) ASSERT_EQ(byte_class(c), run_class) << input;
      for (char c : r.separator) ASSERT_TRUE(is_space_byte(c));
      // The next run must differ in class, or whitespace must stand between.
      if (i + 1 < t.records.size() && r.separator.empty()) {
        // Equal classes here would mean that one run had been cut in two: "play" directly followed
        // by "ground" must stay a single record.
        ASSERT_NE(byte_class(t.records[i + 1].text[0]), run_class) << input;
      }
    }
  }
}

}  // namespace
}  // namespace quibra
