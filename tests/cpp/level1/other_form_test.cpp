// Every group that has another form (what the compressor re-codes when no start
// state codes a text) decodes, in that form, to the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level1/codec.h"
#include "level1/compressor.h"
#include "engine/engine.h"

namespace quibra {
namespace {

struct FormCase {
  const char* name;
  std::string text;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

std::string times(const std::string& piece, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += piece;
  return out;
}

class CodecOtherForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(CodecOtherForm, EachGroupInItsOtherFormDecodesToTheText) {
  const Engine& engine = builtin_engine();
  const std::string& text = GetParam().text;
  const std::vector<uint8_t> plain = compress(text, engine);
  const std::vector<size_t> groups = groups_with_other_form(text, engine);
  EXPECT_FALSE(groups.empty());
  for (const size_t first : groups) {
    const std::vector<uint8_t> stream = compress_with_other_form(text, engine, first);
    EXPECT_NE(stream, plain) << "group at step " << first;
    EXPECT_EQ(decompress(stream, engine), text) << "group at step " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodecOtherForm,
    ::testing::Values(
        // Words of the predicted expert (SameExpert) and of others, separators
        // of one space, none and more.
        FormCase{"words", "The cat sat on the mat, and the dog sat too.\r\nNew York\tzyxxy qwerty."},
        // Literals followed by one space or none.
        FormCase{"literals", "zyxxy qwerty!\nfoo_bar"},
        // Repeats of one record and of several.
        FormCase{"repeats", "zyxxy qwerty.\n" + times("zyxxy qwerty.\n", 3) + times("x ", 9)},
        // Records that leave the decoder's state as it is once the payload is
        // used up, unrolled from a repeat (see max_unrolled_repeat).
        FormCase{"unchanged_records", times("the ", 40)}),
    [](const auto& info) { return std::string(info.param.name); });

// `count` distinct lines of one literal record each (arrows, U+2190 on), which
// have no other form ("\n" is no space).
std::string literal_lines(int count) {
  std::string out;
  for (int k = 0; k < count; ++k) {
    out += std::string("\xE2\x86") + static_cast<char>(0x90 + k) + "\n";
  }
  return out;
}

TEST(CodecOtherForm, ARepeatOfAtMost32RecordsHasOne) {
  const Engine& engine = builtin_engine();
  EXPECT_EQ(groups_with_other_form(literal_lines(33), engine).size(), 0u);
  // Coded again in a row: one repeat of all the lines.
  EXPECT_EQ(groups_with_other_form(times(literal_lines(32), 2), engine).size(), 1u);
  EXPECT_EQ(groups_with_other_form(times(literal_lines(33), 2), engine).size(), 0u);
}

TEST(CodecOtherForm, TextsCodeWithoutRecoding) {
  CodingReport report;
  const std::string text = "The cat sat on the mat, and the dog sat too.";
  EXPECT_EQ(compress_reporting(text, builtin_engine(), report), compress(text, builtin_engine()));
  EXPECT_EQ(report.recodings, 0u);
}

}  // namespace
}  // namespace quibra
