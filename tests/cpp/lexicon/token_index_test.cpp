// TokenIndex against a plain map of the same texts.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lexicon/lexicon.h"

namespace quibra {
namespace {

// Compares TokenIndex with a std::map filled from the same texts, first on hand-picked cases and
// then on many random ones. In both, a text's value is its position in the input, and the map's
// answer, or TokenIndex::absent when it has none, is what find must return. Texts that are present
// and texts that are not are both looked up.
struct IndexCase {
  const char* name;
  std::vector<std::string_view> tokens;
};

// Texts given twice (the later slot wins), the empty text, long texts and
// texts that are prefixes of one another.
const IndexCase index_cases[] = {
    {"one text", {"the"}},
    {"repeated text", {"a", "b", "a", "c", "a"}},
    {"prefixes", {"pre", "prefix", "p", "prefixes", "prefi"}},
    {"empty text", {"", "x", ""}},
    {"long texts", {"an entry of more than sixteen bytes", "an entry of more than sixteen bytez", "y"}},
};

class TokenIndexCases : public ::testing::TestWithParam<IndexCase> {};

TEST_P(TokenIndexCases, FindsWhatAMapFinds) {
  const IndexCase& c = GetParam();
  const Lexicon lexicon = lexicon_of(c.tokens, 1);
  std::map<std::string, int32_t, std::less<>> reference;
  // Assignment overwrites, so the last position wins as in the index: for a, b, a, c, a the map
  // holds a=4, b=1, c=3, and its size is 3.
  for (size_t t = 0; t < c.tokens.size(); ++t) reference[std::string(c.tokens[t])] = static_cast<int32_t>(t);
  EXPECT_EQ(lexicon.index.size(), reference.size());
  ASSERT_EQ(lexicon.tokens.size(), c.tokens.size());
  for (size_t t = 0; t < c.tokens.size(); ++t) EXPECT_EQ(lexicon.tokens[t], c.tokens[t]);
  std::vector<std::string> probes;
  for (const auto& [text, token] : reference) {
    probes.push_back(text);
    // The altered texts are near misses, though some are keys themselves: dropping the first byte
    // of "x" gives the empty text, which one case contains. The map decides what is expected.
    probes.push_back(text + "s");
    if (!text.empty()) probes.push_back(text.substr(1));
    probes.push_back("Z" + text);
  }
  for (const std::string& probe : probes) {
    const auto it = reference.find(probe);
    EXPECT_EQ(lexicon.index.find(probe), it == reference.end() ? TokenIndex::absent : it->second) << probe;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, TokenIndexCases, ::testing::ValuesIn(index_cases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "one text" becomes "one_text".
                           for (char& ch : name) ch = ch == ' ' ? '_' : ch;
                           return name;
                         });

// Many short random texts, so that runs of filled slots wrap around the table.
TEST(TokenIndex, ManyRandomTextsMatchAMap) {
  std::mt19937 rng(5);
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) {
    std::string text(std::uniform_int_distribution<size_t>(1, 4)(rng), 'a');
    // Six letters and at most four places give 6 + 36 + 216 + 1296 = 1554 possible texts, so 5000
    // draws must repeat many.
    for (char& ch : text) ch = static_cast<char>('a' + rng() % 6);
    texts.push_back(text);
  }
  // The views are taken only once `texts` has stopped growing; a reallocation could move short
  // strings and leave views dangling.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const Lexicon lexicon = lexicon_of(views, 1);
  std::map<std::string, int32_t, std::less<>> reference;
  for (size_t t = 0; t < texts.size(); ++t) reference[texts[t]] = static_cast<int32_t>(t);
  EXPECT_EQ(lexicon.index.size(), reference.size());
  for (int i = 0; i < 20000; ++i) {
    std::string probe(std::uniform_int_distribution<size_t>(0, 5)(rng), 'a');
    // A seventh letter, the empty text and a length of five guarantee probes that were not
    // inserted.
    for (char& ch : probe) ch = static_cast<char>('a' + rng() % 7);
    const auto it = reference.find(probe);
    EXPECT_EQ(lexicon.index.find(probe), it == reference.end() ? TokenIndex::absent : it->second) << probe;
  }
}

}  // namespace
}  // namespace quibra
