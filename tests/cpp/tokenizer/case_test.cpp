/*
 * Checks how tokens are sorted by letter case, how the case transforms rewrite them, and which
 * expert number a token gets from its case and its place in the vocabulary. Fixed tables pin down
 * the chosen edge cases. The random test then takes the transforms as the reference for the
 * classifier, so the transform examples have to hold for its verdict to mean anything. The last
 * test joins case and lexicon, using the built-in word list.
 */
#include "tokenizer/case.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lexicon/lexicon.h"

namespace quibra {
namespace {

TEST(CaseClass, Examples) {
  // Only ASCII letters count: the two bytes of an accented capital leave "cole" Lower. That
  // literal is split because the c would otherwise be read as another hex digit of the escape.
  const std::vector<std::pair<std::string, CaseClass>> cases = {
      {"", CaseClass::Lower},          {"hello", CaseClass::Lower},     {"42", CaseClass::Lower},
      {"!?", CaseClass::Lower},        {"(hello", CaseClass::Lower},    {"\xC3\x89" "cole", CaseClass::Lower},
      {"Hello", CaseClass::Capitalized}, {"A", CaseClass::Capitalized}, {"New york", CaseClass::Capitalized},
      {"HELLO", CaseClass::Upper},     {"AB", CaseClass::Upper},        {"3D", CaseClass::Upper},
      {"NEW YORK", CaseClass::Upper},  {"A  B", CaseClass::Upper},      {"New York", CaseClass::Title},
      {"Ab  Cd", CaseClass::Title},    {"X\tYz", CaseClass::Title},     {"1st Place", CaseClass::Title},
      {"hELLO", CaseClass::Mixed},     {"McDonald", CaseClass::Mixed},  {"(Hello", CaseClass::Mixed},
      {"HELLO World", CaseClass::Mixed}, {"'Tis", CaseClass::Mixed},
  };
  for (const auto& [token, expected] : cases) EXPECT_EQ(case_class(token), expected) << token;
}

TEST(CaseTransforms, Examples) {
  struct Case {
    std::string input, lower, upper, capitalized, title;
  };
  // Capitalizing also lowers the rest, and a first byte that is no letter stays, with no search
  // for a later one: "'tis" is unchanged.
  const std::vector<Case> cases = {
      {"", "", "", "", ""},
      {"hELLO wORLD", "hello world", "HELLO WORLD", "Hello world", "Hello World"},
      {"'tis", "'tis", "'TIS", "'tis", "'tis"},
      {"a  b", "a  b", "A  B", "A  b", "A  B"},
      {"x\ty", "x\ty", "X\tY", "X\ty", "X\tY"},
      {"1st place", "1st place", "1ST PLACE", "1st place", "1st Place"},
      {"NA\xC3\x8FVE na\xC3\xAFve", "na\xC3\x8Fve na\xC3\xAFve", "NA\xC3\x8FVE NA\xC3\xAFVE",
       "Na\xC3\x8Fve na\xC3\xAFve", "Na\xC3\x8Fve Na\xC3\xAFve"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower(c.input), c.lower) << c.input;
    EXPECT_EQ(to_upper(c.input), c.upper) << c.input;
    EXPECT_EQ(capitalize(c.input), c.capitalized) << c.input;
    EXPECT_EQ(title_case(c.input), c.title) << c.input;
  }
}

// The class is the first transform that gives the token back, and that transform
// applied to the lower-case form restores it; a letter is held exactly when
// the lower- and upper-case forms differ.
TEST(CaseClass, MatchesTheTransformsOnRandomTokens) {
  // With the bytes on either side of each range of letters, and lengths
  // past 16, where a text is read in several overlapping words.
  static constexpr std::string_view alphabet = "aAbZz09 \t\n_'\xC3\x89@[`{\xC1\xDA";
  std::mt19937 rng(7);
  std::string lower_buffer;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string t;
    // Even trials stay within 6 bytes, where a random text still often fits a class other than
    // Mixed.
    const size_t length = std::uniform_int_distribution<size_t>(0, trial % 2 == 0 ? 6 : 40)(rng);
    for (size_t i = 0; i < length; ++i) {
      t += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
    }
    // The order settles overlaps: "A" equals both its capitalized and upper forms and counts as
    // Capitalized; "A B" fits Upper and Title and counts as Upper.
    const CaseClass expected = to_lower(t) == t      ? CaseClass::Lower
                             : capitalize(t) == t  ? CaseClass::Capitalized
                             : to_upper(t) == t    ? CaseClass::Upper
                             : title_case(t) == t  ? CaseClass::Title
                                                   : CaseClass::Mixed;
    ASSERT_EQ(case_class(t), expected) << t;
    ASSERT_EQ(holds_letter(t), to_lower(t) != to_upper(t)) << t;
    // The buffer is reused across trials, so bytes left from a longer token would show up here.
    ASSERT_EQ(lower_into(t, lower_buffer), to_lower(t));
    const std::string lower = to_lower(t);
    // Lower is its own lower-case form, and Mixed has no transform that restores it.
    switch (expected) {
      case CaseClass::Capitalized: ASSERT_EQ(capitalize(lower), t); break;
      case CaseClass::Upper: ASSERT_EQ(to_upper(lower), t); break;
      case CaseClass::Title: ASSERT_EQ(title_case(lower), t); break;
      default: break;
    }
  }
}

TEST(CaseExpertOf, BuiltInList) {
  const Lexicon lexicon = build_lexicon("").lexicon;
  // The expected numbers below depend on this capacity: "cat" has index 3490, and 3490 / 1970
  // gives 1.
  ASSERT_EQ(lexicon.capacity, 1970);
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"the", 0},       {"The", 0},          {"THE", 0},
      {"tHe", 31},      {"Apennine", 31},    {"padding63039", 31},
      {"2023", 31},     {"Of The", 0},       {"cat", 1},
  };
  std::string lower_buffer;
  for (const auto& [token, expected] : cases) {
    EXPECT_EQ(expert_of(token, lexicon.index, lexicon.capacity), expected) << token;
    EXPECT_EQ(expert_of(token, lexicon.index, lexicon.capacity, lower_buffer), expected) << token;
  }
}

}  // namespace
}  // namespace quibra
