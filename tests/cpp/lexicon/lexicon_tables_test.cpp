// The built-in tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "lexicon/tables.h"

namespace quibra {
namespace {

// Guards the contents and order of the three built-in tables, on which the slot numbers of a
// vocabulary depend. Letters are compared by range, so the result does not vary with the locale,
// and an empty entry fails.
bool lower_letters(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

TEST(LexiconTables, EntriesAreLowerCaseWordsOrTwoWordPhrases) {
  for (std::string_view e : affix_table) EXPECT_TRUE(lower_letters(e)) << e;
  for (std::string_view e : common_word_table) EXPECT_TRUE(lower_letters(e)) << e;
  for (std::string_view e : phrase_table) {
    const size_t space = e.find(' ');
    ASSERT_NE(space, std::string_view::npos) << e;
    // The split is at the first space, so a second space would land in the right half and fail
    // there: exactly two words pass.
    EXPECT_TRUE(lower_letters(e.substr(0, space)) && lower_letters(e.substr(space + 1))) << e;
  }
}

TEST(LexiconTables, NoEntryRepeatsAcrossTheTables) {
  std::set<std::string_view> all;
  all.insert(affix_table.begin(), affix_table.end());
  all.insert(phrase_table.begin(), phrase_table.end());
  all.insert(common_word_table.begin(), common_word_table.end());
  // 37 phrases, 20 affixes and 40 common words; a repeat within or across tables would make the
  // set smaller.
  EXPECT_EQ(all.size(), 97u);
}

TEST(LexiconTables, OrderAnchors) {
  EXPECT_EQ(affix_table.front(), "ing");
  EXPECT_EQ(affix_table[7], "ible");
  EXPECT_EQ(affix_table.back(), "re");
  EXPECT_EQ(phrase_table.front(), "of the");
  EXPECT_EQ(phrase_table[16], "she is");
  EXPECT_EQ(phrase_table[20], "new york");
  EXPECT_EQ(phrase_table[21], "united states");
  EXPECT_EQ(phrase_table.back(), "have been");
  EXPECT_EQ(common_word_table.front(), "the");
  EXPECT_EQ(common_word_table[9], "i");
  EXPECT_EQ(common_word_table.back(), "what");
}

}  // namespace
}  // namespace quibra
