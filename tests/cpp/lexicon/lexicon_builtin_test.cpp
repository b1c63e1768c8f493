// build_lexicon on the built-in word list (the engine's empty path).
#include <gtest/gtest.h>

#include <string>

#include "capture.h"

namespace quibra {
namespace {

const test::BuiltLexicon& builtin() {
  static const test::BuiltLexicon built = test::build_capturing("");
  return built;
}

TEST(LexiconBuiltIn, DiagnosticLines) {
  EXPECT_EQ(builtin().diagnostics,
            "'' not found on disk. Loading embedded vocabulary chunks from binary...\n"
            "Loaded 63010 unique tokens (including N-Grams).\n"
            "Experts: 32 | Capacity/Exp: 1970\n");
}

TEST(LexiconBuiltIn, Shape) {
  const Lexicon& lexicon = builtin().lexicon;
  EXPECT_EQ(lexicon.expert_count, 32);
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
