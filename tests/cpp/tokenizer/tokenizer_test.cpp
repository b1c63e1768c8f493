#include "tokenizer/tokenizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lexicon/lexicon.h"
#include "tokenizer/random_text.h"
#include "common/byte_class.h"
#include "tokenizer/case.h"
#include "temp_file.h"

namespace quibra {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// A lexicon read from a vocabulary file holding `lines`, so its keys are those
// lines plus the affixes, the phrases and the padding names.
Lexicon lexicon_of(const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) content += line + '\n';
  const test::TempFile file("tokenizer_vocabulary.txt");
  file.write(content);
  return build_lexicon(file.path()).lexicon;
}

Records tokenized(std::string_view text, const TokenIndex& index) {
  Records out;
  for (const TokenRecord& r : tokenize(text, index).records) out.emplace_back(r.text, r.separator);
  return out;
}

struct TokenizeCase {
  std::string input;
  Records records;
};

void expect_cases(const Lexicon& lexicon, const std::vector<TokenizeCase>& cases) {
  for (const TokenizeCase& c : cases) EXPECT_EQ(tokenized(c.input, lexicon.index), c.records) << c.input;
}

TEST(Tokenize, SmallVocabulary) {
  const Lexicon lexicon = lexicon_of({"play", "ground", "s"});
  expect_cases(lexicon, {
      {"Playgrounds!", {{"Play", ""}, {"ground", ""}, {"s", ""}, {"!", ""}}},
      {"Play2023 ", {{"Play", ""}, {"2023", " "}}},
      {"xyzw", {{"xyzw", ""}}},
      {"Xyz", {{"Xyz", ""}}},
      {"unplay", {{"un", ""}, {"play", ""}}},
      {"Playing\n", {{"Play", ""}, {"ing", "\n"}}},
      {"xxPLAYyy\t", {{"xx", ""}, {"PLAY", ""}, {"yy", "\t"}}},
      {"ssss", {{"s", ""}, {"s", ""}, {"s", ""}, {"s", ""}}},
      {"sss", {{"sss", ""}}},
      {"GROUND play", {{"GROUND", " "}, {"play", ""}}},
      {"In The ground", {{"In The", " "}, {"ground", ""}}},
      {"IN THE", {{"IN THE", ""}}},
      {"United States ", {{"United States", " "}}},
      {"in  the", {{"in", "  "}, {"the", ""}}},
      {"in\tthe", {{"in", "\t"}, {"the", ""}}},
      {"one of play", {{"one of", " "}, {"play", ""}}},
      {"of the play", {{"of the", " "}, {"play", ""}}},
      {"", {}},
      {" \n\t ", {}},
  });
}

TEST(Tokenize, LeadingWhitespaceIsKept) {
  const Lexicon lexicon = lexicon_of({"play"});
  const TokenizedText t = tokenize("\n  play", lexicon.index);
  EXPECT_EQ(t.leading, "\n  ");
  EXPECT_EQ(tokenize(" \t ", lexicon.index).leading, " \t ");
}

TEST(Tokenize, FurtherKeys) {
  const std::string a70(70, 'a');
  const std::string a64b = std::string(64, 'a') + "b";
  const std::string c63(63, 'c');
  const Lexicon lexicon =
      lexicon_of({"one of the", "the end of", "abcdefghijklmnopq", a70, a64b, c63});
  expect_cases(lexicon, {
      // Three words are tried before two ("best" is no key and splits at the affix "est").
      {"one of the best", {{"one of the", " "}, {"b", ""}, {"est", ""}}},
      // "The" is used by the first phrase and not offered to "The End of".
      {"In The End of the day",
       {{"In The", " "}, {"End", " "}, {"of the", " "}, {"day", ""}}},
      {"xABCDEFGHIJKLMNOPQx", {{"x", ""}, {"ABCDEFGHIJKLMNOPQ", ""}, {"x", ""}}},
      // The longest key, found exactly at the search bound, then keys whose lengths
      // share the last length bit with it.
      {"x" + a70 + a64b + c63 + "x", {{"x", ""}, {a70, ""}, {a64b, ""}, {c63, ""}, {"x", ""}}},
  });
}

TEST(Tokenize, NoPhraseOfFourWords) {
  const Lexicon lexicon = lexicon_of({"one of the best"});
  expect_cases(lexicon, {{"one of the best", {{"one of", " "}, {"the", " "}, {"b", ""}, {"est", ""}}}});
}

// The tokenizer looks phrases and words up in the lower case of a window of
// the input (16 KiB at a time, from the first lookup on): a paragraph's records
// are the same wherever it falls, its lookups ending just before, at and just
// past a window's end.
TEST(Tokenize, RecordsDoNotDependOnTheLowerCaseWindow) {
  const Lexicon lexicon = lexicon_of({"one of the", "play", "ground", "groundskeeper"});
  const std::string paragraph = "One of THE Groundskeepers PLAY ground";
  const Records alone = tokenized(paragraph, lexicon.index);
  constexpr size_t window = 16384;
  for (size_t at = window - 48; at <= window + 4; ++at) {
    // "play" first, lowered with the window from offset 0, then known; the
    // separator ending in a newline keeps the paragraph from joining it.
    const size_t plays = (at - 5) / 5;
    std::string text;
    for (size_t k = 0; k < plays; ++k) text += "play ";
    text += "play" + std::string(at - 5 * plays - 5, ' ') + "\n";
    ASSERT_EQ(text.size(), at);
    const Records records = tokenized(text + paragraph, lexicon.index);
    ASSERT_GE(records.size(), alone.size());
    EXPECT_EQ(Records(records.end() - static_cast<std::ptrdiff_t>(alone.size()), records.end()), alone) << at;
  }
}

std::vector<std::string> words_of(const Lexicon& lexicon) {
  std::vector<std::string> words;
  for (size_t t = 0; t < lexicon.tokens.size(); ++t) words.emplace_back(lexicon.tokens[t]);
  return words;
}

// The records give the input back; texts are non-empty and hold whitespace only
// as the single spaces inside a phrase, which is a key.
TEST(Tokenize, RandomTextsKeepTheirBytes) {
  const Lexicon lexicon = lexicon_of({"play", "ground", "s", "groundskeeper", "one of the"});
  const std::vector<std::string> words = words_of(lexicon);
  const KeyFilter filter = key_filter(lexicon.index);
  std::mt19937 rng(4);
  std::string lower;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string input = testing::random_text(rng, words);
    const TokenizedText t = tokenize(input, lexicon.index, filter);
    ASSERT_EQ(testing::joined(t), input);
    for (const TokenRecord& r : t.records) {
      ASSERT_FALSE(r.text.empty()) << input;
      for (char c : r.separator) ASSERT_TRUE(is_space_byte(c)) << input;
      bool has_space = false;
      for (size_t i = 0; i < r.text.size(); ++i) {
        if (!is_space_byte(r.text[i])) continue;
        has_space = true;
        ASSERT_EQ(r.text[i], ' ') << input;
        ASSERT_TRUE(i > 0 && i + 1 < r.text.size() && r.text[i + 1] != ' ') << input;
      }
      if (has_space) {
        ASSERT_TRUE(lexicon.index.contains(to_lower(r.text))) << r.text;
      }
    }
  }
}

// The key filter changes no piece and no phrase: with a filter that rules
// nothing out, every length is tried, from the rest of the word down, every
// phrase of two and three records is looked up, and all in the index.
TEST(Tokenize, KeyFilterGivesTheSamePieces) {
  const Lexicon lexicon = lexicon_of({"play", "ground", "s", "groundskeeper", "keep", "x", "one of the", "x x",
                                      "play ground", std::string(70, 'a'), std::string(64, 'a') + "b"});
  const std::vector<std::string> words = words_of(lexicon);
  const KeyFilter filter = key_filter(lexicon.index);
  ASSERT_EQ(filter.longest, 70u);
  KeyFilter nothing_ruled_out = filter;
  nothing_ruled_out.longest = std::numeric_limits<size_t>::max();
  std::fill(nothing_ruled_out.lengths_by_start.begin(), nothing_ruled_out.lengths_by_start.end(),
            ~uint64_t{0});
  std::fill(nothing_ruled_out.phrase_lengths_by_start.begin(), nothing_ruled_out.phrase_lengths_by_start.end(),
            ~uint64_t{0});
  std::fill(nothing_ruled_out.key_bits.begin(), nothing_ruled_out.key_bits.end(), ~uint64_t{0});
  std::mt19937 rng(11);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::string input = testing::random_text(rng, words);
    const TokenizedText fast = tokenize(input, lexicon.index, filter);
    const TokenizedText slow = tokenize(input, lexicon.index, nothing_ruled_out);
    ASSERT_EQ(fast.records.size(), slow.records.size()) << input;
    for (size_t i = 0; i < fast.records.size(); ++i) {
      ASSERT_EQ(fast.records[i].text.data(), slow.records[i].text.data()) << input;
      ASSERT_EQ(fast.records[i].text.size(), slow.records[i].text.size()) << input;
      ASSERT_EQ(fast.records[i].separator.size(), slow.records[i].separator.size()) << input;
    }
  }
}

// A word is cut as it would be alone, however many words came before it: its
// decision is kept on first meeting it and found again. Words one to a line
// join no phrase; tens of thousands of them, most met a few times, make the
// table of decisions grow many times over.
TEST(Tokenize, WordsAreCutAsTheyAreAlone) {
  const Lexicon lexicon = lexicon_of({"play", "ground", "s", "groundskeeper", "keep", "x"});
  const KeyFilter filter = key_filter(lexicon.index);
  static constexpr std::string_view letters = "pPlayYgGroundskeeperxX_9";
  std::mt19937 rng(8);
  std::vector<std::string> words(30000);
  for (std::string& word : words) {
    const size_t length = std::uniform_int_distribution<size_t>(4, 14)(rng);
    for (size_t i = 0; i < length; ++i) word += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
  }
  std::string text;
  Records expected;
  for (int k = 0; k < 60000; ++k) {
    const std::string& word = words[std::min(rng() % words.size(), rng() % words.size())];
    text += word;
    text += '\n';
    Records alone = tokenized(word, lexicon.index);
    alone.back().second = '\n';
    expected.insert(expected.end(), alone.begin(), alone.end());
  }
  Records records;
  for (const TokenRecord& r : tokenize(text, lexicon.index, filter).records) records.emplace_back(r.text, r.separator);
  EXPECT_EQ(records, expected);
}

// The filter's one-byte tokens are by byte as written: an upper-case letter
// gets its lower case's token, and every byte that is no key (with its lower
// case) is absent.
TEST(KeyFilter, ByteTokensAreTheIndexsOfTheLowerCase) {
  const Lexicon lexicon = lexicon_of({"play", "s", ",", "x", "\xC1"});
  const KeyFilter filter = key_filter(lexicon.index);
  const std::vector<std::pair<char, std::string>> cases = {
      {'s', "s"}, {'S', "s"}, {',', ","}, {'x', "x"}, {'X', "x"}, {'\xC1', "\xC1"},
      {'p', ""},  {'P', ""},  {'.', ""},  {'\xE1', ""}, {'\0', ""},
  };
  for (const auto& [byte, key] : cases) {
    const int32_t expected = key.empty() ? TokenIndex::absent : lexicon.index.find(key);
    if (!key.empty()) ASSERT_NE(expected, TokenIndex::absent) << key;
    EXPECT_EQ(filter.byte_tokens[static_cast<unsigned char>(byte)], expected) << int{static_cast<unsigned char>(byte)};
  }
}

// A token handed on with a record is the index's token of its text in lower
// case (absent only for a one-byte piece of a split word); phrases and whole
// words are always looked up, so they come with one, and so do the one-byte
// pieces, keys and glued bytes alike.
TEST(Tokenize, TokensHandedOnAreTheIndexs) {
  const Lexicon lexicon = lexicon_of({"play", "ground", "s", "groundskeeper", "keep", "x", "one of the",
                                      std::string(70, 'a'), std::string(64, 'a') + "b"});
  const std::vector<std::string> words = words_of(lexicon);
  const KeyFilter filter = key_filter(lexicon.index);
  struct Checker final : RecordSink {
    explicit Checker(const TokenIndex& index) : index(index) {}
    void add(const TokenRecord& record, int32_t token) override {
      const std::string lower = to_lower(record.text);
      const int32_t found = index.find(lower);
      const bool whole = lower.find(' ') != std::string::npos || words.count(lower) != 0;
      if (token != token_not_sought) {
        EXPECT_EQ(token, found) << record.text;
        if (token == TokenIndex::absent) EXPECT_EQ(record.text.size(), 1u) << record.text;
        ++given;
        if (record.text.size() == 1) ++(token == TokenIndex::absent ? one_byte_absent : one_byte_found);
      } else if (whole && record.text.size() >= 4) {
        ADD_FAILURE() << "no token for " << record.text;
      }
    }
    const TokenIndex& index;
    std::set<std::string> words;  // keys of 4 bytes or more
    size_t given = 0;
    size_t one_byte_found = 0;   // pieces "s", "S", "x", "X"
    size_t one_byte_absent = 0;  // a byte glued alone
  };
  Checker checker(lexicon.index);
  for (const char* w : {"play", "ground", "groundskeeper", "keep"}) checker.words.insert(w);
  std::mt19937 rng(5);
  WordDecisions decisions;
  for (int trial = 0; trial < 2000; ++trial) {
    const std::string input = testing::random_text(rng, words);
    tokenize(input, lexicon.index, filter, decisions, checker);
  }
  EXPECT_GT(checker.given, 1000u);
  EXPECT_GT(checker.one_byte_found, 100u);
  EXPECT_GT(checker.one_byte_absent, 100u);
}

}  // namespace
}  // namespace quibra
