// build_lexicon on the built-in word list (the engine's empty path).
#include <gtest/gtest.h>

#include <string>

#include "lexicon/lexicon.h"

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
    const auto it = lexicon.index.find(std::string_view(text));
    ASSERT_NE(it, lexicon.index.end()) << text;
    EXPECT_EQ(it->second, index) << text;
    EXPECT_EQ(lexicon.tokens[static_cast<size_t>(index)], text);
  }
}

}  // namespace
}  // namespace quibra
