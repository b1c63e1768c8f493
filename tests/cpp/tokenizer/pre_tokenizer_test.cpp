#include "tokenizer/pre_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// The classes eight bytes at a time against the byte table: every byte value
// in every lane, among neighbours of each class (and the high-bit ones), where
// a carry from one lane into the next would show.
TEST(ByteLanes, AgreeWithTheByteTable) {
  for (const char neighbour : {'a', 'Z', '_', ' ', '\r', '\0', '~', '@', '\x80', '\xff'}) {
    for (int lane = 0; lane < 8; ++lane) {
      for (int c = 0; c < 256; ++c) {
        char bytes[8];
        std::memset(bytes, neighbour, 8);
        bytes[lane] = static_cast<char>(c);
        uint64_t x;
        std::memcpy(&x, bytes, 8);
        for (int k = 0; k < 8; ++k) {
          const auto bit = [&](uint64_t mask) { return (mask >> (8 * k + 7) & 1) != 0; };
          ASSERT_EQ(bit(word_bytes(x)), is_word_byte(bytes[k])) << c << " in lane " << lane << ", lane " << k;
          ASSERT_EQ(bit(space_bytes(x)), is_space_byte(bytes[k])) << c << " in lane " << lane << ", lane " << k;
          for (const ByteClass run : {ByteClass::Other, ByteClass::Word, ByteClass::Space}) {
            ASSERT_EQ(bit(bytes_not_of_class(x, run)), byte_class(bytes[k]) != run) << c << " in lane " << lane;
          }
        }
        ASSERT_EQ(word_bytes(x) & ~(0x80 * 0x0101010101010101u), 0u);
      }
    }
  }
}

// Runs of every length around the eight-byte steps, ending in a byte of each
// other class or at the end of the text.
TEST(PreTokenize, RunsOfEveryLengthEndWhereTheirClassDoes) {
  for (const auto& [fill, stop] : std::vector<std::pair<char, std::string>>{
           {'w', " ,\xc3"}, {',', " w"}, {'\xc3', " w"}}) {
    for (size_t length = 1; length <= 40; ++length) {
      for (const char after : stop + std::string(1, '\0')) {
        std::string input(length, fill);
        // '\0' stands for the end of the text.
        if (after != '\0') input += std::string(1, after) + "\t\n" + std::string(length, ' ') + "x";
        const TokenizedText t = pre_tokenize(input);
        ASSERT_FALSE(t.records.empty());
        EXPECT_EQ(t.records[0].text.size(), length) << int(fill) << " " << length << " " << int(after);
        if (after == ' ') {
          EXPECT_EQ(t.records[0].separator.size(), length + 3) << length;
        }
      }
    }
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
