// build_lexicon on small vocabulary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/experts.h"
#include "lexicon/lexicon.h"
#include "lexicon/tables.h"
#include "temp_file.h"

namespace quibra {
namespace {

// Checks the vocabulary that build_lexicon makes from small files written by the fixture. Slots
// come out in the order phrases, common words found in the file, affixes, remaining words as read,
// then padding up to a multiple of expert_count. The tables alone give 37 phrases and 20 affixes,
// so slot 57 is where the first plain word lands when the file holds no common word. The fixture
// owns the temporary file, which goes away with it after the test.
class LexiconFile : public ::testing::Test {
 protected:
  BuiltLexicon build_from(const std::string& content) {
    file_.write(content);
    return build_lexicon(file_.path());
  }

 private:
  const test::TempFile file_{"lexicon.txt"};
};

// The words are distinct and none is in a table, so `count` lines add exactly `count` entries.
std::string lines_of_words(int count) {
  std::string content;
  for (int i = 0; i < count; ++i) content += "word" + std::to_string(i) + "\n";
  return content;
}

// Every slot is indexed under its own text, except texts that appear twice.
void expect_index_matches_slots(const Lexicon& lexicon) {
  ASSERT_EQ(lexicon.tokens.size(), static_cast<size_t>(expert_count * lexicon.capacity));
  for (size_t i = 0; i < lexicon.tokens.size(); ++i) {
    // A repeated text is found at its last slot, so an earlier slot may give a higher index but
    // not a lower one.
    EXPECT_GE(lexicon.index.find(lexicon.tokens[i]), static_cast<int32_t>(i)) << lexicon.tokens[i];
  }
}

TEST_F(LexiconFile, EmptyFileHoldsOnlyPhrasesAndAffixes) {
  const BuiltLexicon built = build_from("");
  EXPECT_FALSE(built.builtin);
  // 37 phrases plus 20 affixes. Spread over 32 experts they need a capacity of 2, which leaves
  // slots 57 to 63 as padding.
  EXPECT_EQ(built.unique_tokens, 57);
  const Lexicon& lexicon = built.lexicon;
  EXPECT_EQ(lexicon.capacity, 2);
  ASSERT_EQ(lexicon.tokens.size(), 64u);
  for (size_t i = 0; i < phrase_table.size(); ++i) EXPECT_EQ(lexicon.tokens[i], phrase_table[i]);
  for (size_t i = 0; i < affix_table.size(); ++i) EXPECT_EQ(lexicon.tokens[37 + i], affix_table[i]);
  for (int i = 57; i < 64; ++i) EXPECT_EQ(lexicon.tokens[i], "padding" + std::to_string(i));
  EXPECT_EQ(lexicon.index.size(), 64u);
  expect_index_matches_slots(lexicon);
}

TEST_F(LexiconFile, LinesWithoutContentAreSkipped) {
  const BuiltLexicon built = build_from("   \n\r\n\r\r\n\n \r \n");
  // Slot 57 is the first after the affixes, so padding there shows that no line, not even a lone
  // carriage return, became an entry.
  EXPECT_EQ(built.lexicon.tokens[57], "padding57");
}

TEST_F(LexiconFile, NormalisedSpellingsCollapseToOneEntry) {
  // The last spelling has no line end and must still be read; all three reduce to one entry on top
  // of the 57.
  const BuiltLexicon built = build_from("Hello\r\n  hello  \nHELLO");
  EXPECT_EQ(built.unique_tokens, 58);
  // 'hello' is neither phrase, common word nor affix, so it follows the affixes.
  EXPECT_EQ(built.lexicon.tokens[57], "hello");
  EXPECT_EQ(built.lexicon.index.find("hello"), 57);
}

TEST_F(LexiconFile, OnlySpacesAreTrimmedAtTheFront) {
  // A tab survives at either end, and the double space inside the second line stays; only outer
  // spaces and the carriage return go.
  const BuiltLexicon built = build_from("\tword\n  Two  Words \r\nmid\tTAB\t\n");
  const std::vector<std::string> expected = {"\tword", "two  words", "mid\ttab\t"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(built.lexicon.tokens[57 + i], expected[i]);
    EXPECT_TRUE(built.lexicon.index.contains(expected[i])) << expected[i];
  }
}

TEST_F(LexiconFile, CommonWordGoesBetweenPhrasesAndAffixes) {
  const BuiltLexicon built = build_from("the");
  const Lexicon& lexicon = built.lexicon;
  EXPECT_EQ(built.unique_tokens, 58);
  EXPECT_EQ(lexicon.index.find("have been"), 36);
  EXPECT_EQ(lexicon.index.find("the"), 37);
  EXPECT_EQ(lexicon.index.find("ing"), 38);
  // One common word moves the whole affix block up by one, so its last entry goes from 56 to 57.
  EXPECT_EQ(lexicon.index.find("re"), 57);
}

TEST_F(LexiconFile, PriorityFollowsTableOrderNotFileOrder) {
  // Common words and table entries in the file, out of table order, with a
  // plain word first: the priority order ignores where they were read.
  const BuiltLexicon built = build_from("zebra\nre\nwhat\nsat\nthe\nof the\nunited states\n");
  const Lexicon& lexicon = built.lexicon;
  EXPECT_EQ(lexicon.index.find("of the"), 0);
  EXPECT_EQ(lexicon.index.find("united states"), 21);
  EXPECT_EQ(lexicon.index.find("the"), 37);
  EXPECT_EQ(lexicon.index.find("what"), 38);
  EXPECT_EQ(lexicon.index.find("ing"), 39);
  // Two common words start the affixes at 39, and the twentieth affix lands at 39 + 19 = 58. The
  // three table entries in the file add no slots of their own.
  EXPECT_EQ(lexicon.index.find("re"), 58);
  EXPECT_EQ(lexicon.index.find("zebra"), 59);
  EXPECT_EQ(lexicon.index.find("sat"), 60);
  EXPECT_EQ(lexicon.tokens.size(), 64u);
}

struct CapacityCase {
  int words;      // distinct plain words in the file
  int capacity;
  int padding;
};

class LexiconCapacity : public LexiconFile, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(LexiconCapacity, SlotsAreRoundedUpToWholeExperts) {
  const CapacityCase c = GetParam();
  const BuiltLexicon built = build_from(lines_of_words(c.words));
  const Lexicon& lexicon = built.lexicon;
  const int n = c.words + 57;
  EXPECT_EQ(lexicon.capacity, c.capacity);
  ASSERT_EQ(lexicon.tokens.size(), static_cast<size_t>(n + c.padding));
  EXPECT_EQ(lexicon.tokens[n - 1], "word" + std::to_string(c.words - 1));
  for (int i = n; i < n + c.padding; ++i) EXPECT_EQ(lexicon.tokens[i], "padding" + std::to_string(i));
  EXPECT_EQ(built.unique_tokens, n);
  expect_index_matches_slots(lexicon);
}

// Each pair straddles a multiple of 32: 64 entries fill capacity 2 exactly, while 65 need capacity
// 3, or 96 slots, 31 of them padding.
INSTANTIATE_TEST_SUITE_P(Boundaries, LexiconCapacity,
                         ::testing::Values(CapacityCase{7, 2, 0}, CapacityCase{8, 3, 31},
                                           CapacityCase{39, 3, 0}, CapacityCase{40, 4, 31}),
                         [](const auto& info) { return std::to_string(info.param.words + 57) + "_entries"; });

TEST_F(LexiconFile, EntryNamedLikeAPaddingSlotMapsToThePadding) {
  // 58 entries: capacity 2, padding slots 58 to 63.
  const BuiltLexicon built = build_from("padding60\n");
  const Lexicon& lexicon = built.lexicon;
  EXPECT_EQ(lexicon.tokens[57], "padding60");
  EXPECT_EQ(lexicon.tokens[60], "padding60");
  EXPECT_EQ(lexicon.index.find("padding60"), 60);
  // 64 slots hold 63 distinct texts, because slots 57 and 60 share one and the index keeps the
  // later.
  EXPECT_EQ(lexicon.index.size(), 63u);
}

TEST(LexiconBuiltIn, MissingFileFallsBackToTheBuiltInList) {
  const BuiltLexicon built = build_lexicon("/nonexistent/vocab 'x'.txt");
  EXPECT_TRUE(built.builtin);
  EXPECT_EQ(built.unique_tokens, 63010);
}

}  // namespace
}  // namespace quibra
