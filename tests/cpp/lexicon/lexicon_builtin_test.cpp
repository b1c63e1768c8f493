// build_lexicon on the built-in word list (the engine's empty path).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lexicon/lexicon.h"
#include "word_list_path.h"

namespace quibra {
namespace {

const BuiltLexicon& builtin() {
  static const BuiltLexicon built = build_lexicon("");
  return built;
}

TEST(LexiconBuiltIn, ReportsTheBuiltInSourceAndItsCount) {
  EXPECT_TRUE(builtin().builtin);
  EXPECT_EQ(builtin().unique_tokens, 63010);
}

TEST(LexiconBuiltIn, Shape) {
  const Lexicon& lexicon = builtin().lexicon;
  EXPECT_EQ(lexicon.capacity, 1970);
  ASSERT_EQ(lexicon.tokens.size(), 63040u);
  EXPECT_EQ(lexicon.index.size(), 63040u);
  EXPECT_EQ(lexicon.tokens[63009], "apennine");
  EXPECT_EQ(lexicon.tokens[63010], "padding63010");
}

TEST(LexiconBuiltIn, IndexExamples) {
  const Lexicon& lexicon = builtin().lexicon;
  // 'ible' is not in the list: it is appended, then placed with the affixes.
  const std::pair<const char*, int32_t> examples[] = {
      {"of the", 0},   {"have been", 36},   {"the", 37},        {"what", 76},
      {"ing", 77},     {"re", 96},          {"was", 97},        {"sat", 455},
      {"cat", 3490},   {"ible", 84},        {"apennine", 63009}, {"padding63039", 63039},
  };
  for (const auto& [text, index] : examples) {
    EXPECT_EQ(lexicon.index.find(text), index) << text;
    EXPECT_EQ(lexicon.tokens[static_cast<size_t>(index)], text);
  }
}

// The vocabulary laid out at build time is the one the word list gives at run
// time: same texts in the same slots, same index slots, same counts.
TEST(LexiconBuiltIn, LaidOutAsTheListBuildsAtRunTime) {
  const BuiltLexicon read = build_lexicon(word_list_path());
  ASSERT_FALSE(read.builtin);
  const Lexicon& laid_out = builtin().lexicon;
  EXPECT_EQ(read.unique_tokens, builtin().unique_tokens);
  EXPECT_EQ(read.lexicon.capacity, laid_out.capacity);
  EXPECT_EQ(read.lexicon.index.size(), laid_out.index.size());
  EXPECT_TRUE(std::ranges::equal(read.lexicon.tokens.bytes, laid_out.tokens.bytes));
  EXPECT_TRUE(std::ranges::equal(read.lexicon.tokens.offsets, laid_out.tokens.offsets));
  EXPECT_TRUE(std::ranges::equal(read.lexicon.index.slots, laid_out.index.slots));
}

}  // namespace
}  // namespace quibra
