// Properties of the committed built-in word list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "word_list_path.h"
#include "lexicon/tables.h"

namespace quibra {
namespace {

// Pins down the committed word list: its size, the form of its entries, where the phrases sit and
// how it overlaps the built-in tables. The file is read once, on first use, and shared by the
// tests. The entries are views into `text`, so the two must stay together and the text must not
// change.
struct WordList {
  std::string text;
  std::vector<std::string_view> entries;
};

const WordList& word_list() {
  static const WordList list = [] {
    WordList l;
    // Binary mode keeps the bytes as they are on disk, which the exact size check relies on.
    std::ifstream file(word_list_path(), std::ios::binary);
    l.text.assign(std::istreambuf_iterator<char>(file), {});
    std::string_view rest = l.text;
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      l.entries.push_back(rest.substr(0, end));
    }
    // The last entry has no line end after it. A trailing newline in the file would add an empty
    // entry here.
    l.entries.push_back(rest);
    return l;
  }();
  return list;
}

// Counts spaces, so it is right only for words separated by single spaces with none at the ends,
// which EntriesAreCleanAndDistinct checks.
size_t words_in(std::string_view entry) { return std::count(entry.begin(), entry.end(), ' ') + 1; }

bool contains(std::string_view entry) {
  const auto& entries = word_list().entries;
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(WordList, Size) {
  const WordList& l = word_list();
  EXPECT_EQ(l.text.size(), 521401u);
  EXPECT_EQ(l.entries.size(), 62971u);
}

TEST(WordList, EntriesAreCleanAndDistinct) {
  const WordList& l = word_list();
  std::unordered_set<std::string_view> seen;
  size_t with_apostrophe = 0;
  for (std::string_view e : l.entries) {
    // Must stop the test, since front() and back() are undefined on an empty view.
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e.front(), ' ') << e;
    EXPECT_NE(e.back(), ' ') << e;
    EXPECT_EQ(e.find("  "), std::string_view::npos) << e;
    EXPECT_TRUE(std::all_of(e.begin(), e.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == ' ' || c == '\''; }))
        << e;
    with_apostrophe += e.find('\'') != std::string_view::npos;
    EXPECT_TRUE(seen.insert(e).second) << "repeated: " << e;
  }
  EXPECT_EQ(with_apostrophe, 2u);
}

TEST(WordList, OpeningAndLastEntries) {
  const WordList& l = word_list();
  const std::vector<std::string_view> opening = {"the", "of",   "and", "to", "a",   "in",
                                                 "that", "i", "was", "he", "his", "with"};
  EXPECT_TRUE(std::equal(opening.begin(), opening.end(), l.entries.begin()));
  EXPECT_EQ(l.entries.back(), "apennine");
}

TEST(WordList, PhraseBlock) {
  const WordList& l = word_list();
  size_t two = 0, three = 0, four = 0;
  for (size_t i = 0; i < l.entries.size(); ++i) {
    const size_t words = words_in(l.entries[i]);
    const bool in_block = i >= 5037 && i <= 5087;  // entries 5,038 to 5,088
    EXPECT_EQ(words > 1, in_block) << i << ": " << l.entries[i];
    two += words == 2;
    three += words == 3;
    four += words == 4;
    if (l.entries[i].find('\'') != std::string_view::npos) {
      EXPECT_TRUE(in_block) << l.entries[i];
    }
  }
  // 3 + 47 + 1 = 51 entries, as many as the block from index 5037 to 5087 holds.
  EXPECT_EQ(two, 3u);
  EXPECT_EQ(three, 47u);
  EXPECT_EQ(four, 1u);
}

TEST(WordList, LongestEntries) {
  const WordList& l = word_list();
  std::string_view longest, longest_word;
  for (std::string_view e : l.entries) {
    // The strict comparison keeps the first of several entries of equal length.
    if (e.size() > longest.size()) longest = e;
    if (words_in(e) == 1 && e.size() > longest_word.size()) longest_word = e;
  }
  EXPECT_EQ(longest.size(), 32u);
  EXPECT_EQ(words_in(longest), 3u) << longest;
  EXPECT_EQ(longest_word.size(), 19u) << longest_word;
}

TEST(WordList, ContentOfTheTables) {
  for (char c = 'a'; c <= 'z'; ++c) EXPECT_TRUE(contains(std::string(1, c))) << c;
  for (std::string_view w : common_word_table) EXPECT_TRUE(contains(w)) << w;
  for (std::string_view a : affix_table) {
    // These three affixes and the 36 phrases other than "united states" are added to the list when
    // the vocabulary is built: 62971 + 3 + 36 = 63010 unique tokens.
    EXPECT_EQ(contains(a), a != "ible" && a != "ity" && a != "ers") << a;
  }
  for (std::string_view p : phrase_table) EXPECT_EQ(contains(p), p == "united states") << p;
}

}  // namespace
}  // namespace quibra
