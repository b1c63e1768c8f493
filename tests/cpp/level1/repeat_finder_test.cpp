#include "level1/repeat_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tokenizer/pre_tokenizer.h"

namespace quibra {
namespace {

// One coded group as the compressor forms it: a repeat (distance, length) or a
// single record (distance 0, length 1).
struct Group {
  int32_t at;
  int32_t distance;
  int32_t length;
  bool operator==(const Group&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Group& g) {
  return os << "{at " << g.at << ", distance " << g.distance << ", length " << g.length << "}";
}

RecordKeys intern_records(const std::vector<TokenRecord>& records) {
  RecordInterner interner = start_interner(records.size());
  for (const TokenRecord& record : records) intern_record(interner, record);
  return interner.ids;
}

// Walks the records the way the compressor does: search at every group start.
std::vector<Group> groups_of(const std::vector<TokenRecord>& records) {
  std::vector<Group> groups;
  const RecordKeys ids = intern_records(records);
  RepeatHistory history = start_repeat_history(ids);
  for (int32_t i = 0; i < static_cast<int32_t>(records.size());) {
    const RepeatMatch m = find_repeat(ids, i, history);
    groups.push_back(m.found ? Group{i, m.distance, m.length} : Group{i, 0, 1});
    i += m.found ? m.length : 1;
  }
  return groups;
}

std::string passage_twice() {
  std::string passage;
  for (int k = 0; k < 40; ++k) passage.append("w").append(std::to_string(k)).append(" ");
  return passage + passage;
}

TEST(CodecRepeatFinder, Groupings) {
  const struct {
    std::string text;
    std::vector<Group> groups;
  } cases[] = {
      // The sixth record (c with no separator) differs from the third.
      {"a b c a b c", {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 3, 2}, {5, 0, 1}}},
      // A repeat never reaches into the records it produces.
      {"x x x x", {{0, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 0, 1}}},
      {"x x x x x x x x", {{0, 0, 1}, {1, 1, 1}, {2, 2, 2}, {4, 3, 3}, {7, 0, 1}}},
      // Equal texts with different separators do not match.
      {"# # #", {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}}},
      {passage_twice(), [] {
         std::vector<Group> g;
         for (int32_t k = 0; k < 40; ++k) g.push_back({k, 0, 1});
         g.push_back({40, 40, 40});
         return g;
       }()},
  };
  for (const auto& c : cases) {
    const TokenizedText tokenized = pre_tokenize(c.text);
    EXPECT_EQ(groups_of(tokenized.records), c.groups) << c.text;
  }
}

std::vector<TokenRecord> records_of(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<TokenRecord> records;
  for (const auto& [text, separator] : list) records.push_back({text, separator});
  return records;
}

TEST(CodecRepeatFinder, KeysAreEqualExactlyWhenRecordsAre) {
  const std::vector<TokenRecord> records =
      records_of({{"a", " "}, {"b", ""}, {"a", ""}, {"a", " "}, {"A", " "}, {"b", "\n"}, {"b", ""}});
  const RecordKeys ids = intern_records(records);
  ASSERT_EQ(ids.keys.size(), records.size());
  for (size_t x = 0; x < records.size(); ++x) {
    const uint32_t key = ids.keys[x];
    EXPECT_EQ(ids.texts.at(ids.record_texts.at(key)), records[x].text) << x;
    EXPECT_EQ(ids.separators.at(ids.record_separators.at(key)), records[x].separator) << x;
    for (size_t y = 0; y < records.size(); ++y) {
      const bool same = records[x].text == records[y].text && records[x].separator == records[y].separator;
      EXPECT_EQ(ids.keys[x] == ids.keys[y], same) << x << " " << y;
    }
  }
  EXPECT_EQ(ids.texts, (std::vector<std::string_view>{"a", "b", "A"}));
}

// The ids a plain numbering in maps gives: each text, separator and (text,
// separator) pair numbered in the order first seen, separators 0 and 1 being
// one space and none; a text's token is its first record's.
RecordKeys plain_ids(const std::vector<TokenRecord>& records, const std::vector<int32_t>& tokens) {
  RecordKeys ids;
  std::map<std::string_view, uint32_t> texts;
  std::map<std::string_view, uint32_t> separators = {{" ", 0}, {"", 1}};
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> pairs;
  for (size_t r = 0; r < records.size(); ++r) {
    const auto [text, new_text] = texts.try_emplace(records[r].text, static_cast<uint32_t>(texts.size()));
    if (new_text) {
      ids.texts.push_back(records[r].text);
      ids.text_tokens.push_back(tokens[r]);
    }
    const auto [separator, new_separator] =
        separators.try_emplace(records[r].separator, static_cast<uint32_t>(separators.size()));
    if (new_separator) ids.separators.push_back(records[r].separator);
    const auto [pair, new_pair] =
        pairs.try_emplace({text->second, separator->second}, static_cast<uint32_t>(pairs.size()));
    if (new_pair) {
      ids.record_texts.push_back(text->second);
      ids.record_separators.push_back(separator->second);
    }
    ids.keys.push_back(pair->second);
  }
  return ids;
}

TEST(CodecRepeatFinder, InternerNumbersAsPlainMapsDo) {
  // One interner serves every case in turn, as the compressor's does: a text
  // with far more distinct texts than it was sized for makes its table grow,
  // and a short text after a long one starts on the long one's memory.
  const struct {
    const char* name;
    int texts;
    int32_t records;
    size_t expected_records;
  } cases[] = {
      {"few texts", 12, 500, 500},
      {"more texts than expected", 30000, 60000, 10},
      {"short after long", 40, 100, 25},
      {"long again", 5000, 200000, 50000},
  };
  const std::vector<std::string> separators = {" ", "", "\n", "  ", "\n\n", "\t"};
  RecordInterner interner = start_interner(0);
  std::mt19937 rng(3);
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (int k = 0; k < c.texts; ++k) texts.push_back(std::string(k % 7 == 0 ? "W" : "w").append(std::to_string(k)));
    std::vector<TokenRecord> records;
    std::vector<int32_t> tokens;
    for (int32_t r = 0; r < c.records; ++r) {
      const size_t t = std::min(rng() % c.texts, rng() % c.texts);
      const size_t s = std::min(rng() % separators.size(), rng() % separators.size());
      records.push_back({texts[t], separators[s]});
      tokens.push_back(static_cast<int32_t>(rng() % 100) - 2);
    }
    restart_interner(interner, c.expected_records);
    for (size_t r = 0; r < records.size(); ++r) intern_record(interner, records[r], tokens[r]);
    const RecordKeys expected = plain_ids(records, tokens);
    EXPECT_EQ(interner.ids.keys, expected.keys) << c.name;
    EXPECT_EQ(interner.ids.record_texts, expected.record_texts) << c.name;
    EXPECT_EQ(interner.ids.record_separators, expected.record_separators) << c.name;
    EXPECT_EQ(interner.ids.texts, expected.texts) << c.name;
    EXPECT_EQ(interner.ids.text_tokens, expected.text_tokens) << c.name;
    EXPECT_EQ(interner.ids.separators, expected.separators) << c.name;
  }
}

TEST(CodecRepeatFinder, TextsThatShareTheirFirstBytesGetTheirOwnIds) {
  // Each family's texts differ only in one byte or in their length, where the
  // gathering of a short text's first bytes, or their use in place of the
  // bytes themselves, could go wrong. Hundreds of them in one table make
  // probes run over one another's slots; each text comes twice, so the second
  // must be found.
  const struct {
    const char* name;
    std::string before;
    std::string after;
    int variants;  // the byte between takes values 0 .. variants - 1
    bool by_length;  // instead: `before` then that many zero bytes
  } families[] = {
      {"middle of three", "a", "c", 256, false},  {"first of seven", "", "bcdefg", 256, false},
      {"last of five", "abcd", "", 256, false},   {"last of eight", "abcdefg", "", 256, false},
      {"ninth", "abcdefgh", "", 256, false},      {"zeros after two", "ab", "", 12, true},
      {"zeros after none", "", "", 12, true},
  };
  for (const auto& f : families) {
    std::vector<std::string> texts;
    for (int v = 0; v < f.variants; ++v) {
      texts.push_back(f.by_length ? f.before + std::string(v, '\0')
                                  : f.before + std::string(1, static_cast<char>(v)) + f.after);
    }
    std::vector<TokenRecord> records;
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& t : texts) records.push_back({t, " "});
    }
    const std::vector<int32_t> tokens(records.size(), token_not_sought);
    RecordInterner interner = start_interner(4);
    for (const TokenRecord& record : records) intern_record(interner, record);
    EXPECT_EQ(interner.ids.keys, plain_ids(records, tokens).keys) << f.name;
  }
}

// Records read from within one text, as the compressor interns them, where
// the lookup reads 8 bytes from a text's start: equal texts followed by other
// bytes share an id, and texts that differ only in length, or in a byte the
// load covers past a shorter one's end, do not.
TEST(CodecRepeatFinder, TextsReadPastTheirEndGetTheIdsOfTheirBytes) {
  std::mt19937 rng(11);
  const std::string alphabet("ab\0 ", 4);
  std::string buffer;
  for (int k = 0; k < 4000; ++k) buffer += alphabet[rng() % alphabet.size()];
  std::vector<TokenRecord> records;
  const std::string_view all(buffer);
  for (size_t at = 0; at + 1 < all.size();) {
    // Lengths 0 to 11 (a text of 9 or more is compared in full), and texts
    // that end within the last 8 bytes of the buffer.
    const size_t length = std::min<size_t>(rng() % 12, all.size() - at - 1);
    records.push_back({all.substr(at, length), all.substr(at + length, 1)});
    at += length + 1;
  }
  const std::vector<int32_t> tokens(records.size(), token_not_sought);
  for (const size_t expected_records : {size_t{4}, records.size()}) {
    RecordInterner interner = start_interner(expected_records);
    for (const TokenRecord& record : records) intern_record(interner, record, token_not_sought, all.data() + all.size());
    const RecordKeys expected = plain_ids(records, tokens);
    EXPECT_EQ(interner.ids.keys, expected.keys) << expected_records;
    EXPECT_EQ(interner.ids.texts, expected.texts) << expected_records;
  }
}

TEST(CodecRepeatFinder, StopsAtTheFirstCandidateOf32OrMore) {
  // A: x0..x39; B: x0..x32 then y; C: x0..x39. At C the newest candidate (B)
  // matches 33 records and ends the walk, though A would match 40.
  std::vector<std::string> names;
  for (int k = 0; k < 40; ++k) names.push_back(std::string("x").append(std::to_string(k)));
  std::vector<TokenRecord> records;
  for (int k = 0; k < 40; ++k) records.push_back({names[k], " "});
  for (int k = 0; k < 33; ++k) records.push_back({names[k], " "});
  records.push_back({"y", " "});
  for (int k = 0; k < 40; ++k) records.push_back({names[k], " "});

  const RecordKeys ids = intern_records(records);
  RepeatHistory history = start_repeat_history(ids);
  EXPECT_FALSE(find_repeat(ids, 0, history).found);
  const RepeatMatch at_b = find_repeat(ids, 40, history);
  EXPECT_EQ(at_b.distance, 40);
  EXPECT_EQ(at_b.length, 33);
  const RepeatMatch at_c = find_repeat(ids, 74, history);
  EXPECT_EQ(at_c.distance, 34);
  EXPECT_EQ(at_c.length, 33);
}

TEST(CodecRepeatFinder, KeepsOnly128PositionsPerText) {
  // Record 0 alone has a line feed after it; after 128 more searches for "a"
  // its position is no longer among the 128 newest and the last record finds nothing.
  std::vector<TokenRecord> records = records_of({{"a", "\n"}});
  for (int k = 0; k < 128; ++k) records.push_back({"a", " "});
  records.push_back({"a", "\n"});
  const RecordKeys ids = intern_records(records);
  RepeatHistory history = start_repeat_history(ids);
  for (int32_t i = 0; i <= 128; ++i) find_repeat(ids, i, history);
  EXPECT_FALSE(find_repeat(ids, 129, history).found);

  // With one search fewer, position 0 is still there.
  RepeatHistory shorter = start_repeat_history(ids);
  for (int32_t i = 0; i < 128; ++i) find_repeat(ids, i, shorter);
  const RepeatMatch m = find_repeat(ids, 129, shorter);
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.distance, 129);
}

TEST(CodecRepeatFinder, LooksBackTwoMillionRecordsAtMost) {
  // "a c" at the start and again right after position 2,000,000.
  std::vector<TokenRecord> records(repeat_window + 3, TokenRecord{"b", " "});
  records[0] = {"a", " "};
  records[1] = {"c", " "};
  records[repeat_window] = {"a", " "};
  records[repeat_window + 1] = {"a", " "};
  records[repeat_window + 2] = {"c", " "};
  const RecordKeys ids = intern_records(records);
  RepeatHistory history = start_repeat_history(ids);
  find_repeat(ids, 0, history);
  const RepeatMatch far = find_repeat(ids, repeat_window, history);
  EXPECT_EQ(far.distance, repeat_window);
  EXPECT_EQ(far.length, 1);
  // One record later position 0 (which would match "a c") lies outside the
  // window; only the previous "a" is left.
  const RepeatMatch near = find_repeat(ids, repeat_window + 1, history);
  EXPECT_EQ(near.distance, 1);
  EXPECT_EQ(near.length, 1);
}

TEST(CodecRepeatFinder, KeepsEveryPositionOfTheWindowPastTwoMillionRecords) {
  // "a b c" at p0, "a b d" at p1 and "a b c" again at p2, with p0 just inside
  // p2's window and more than 2^21 records in all, each searched. The chain
  // from p1 must still lead to p0, though a window's worth of positions was
  // recorded after both.
  const int32_t p2 = (int32_t{1} << 21) + 5;
  const int32_t p0 = p2 - repeat_window;
  const int32_t p1 = p0 + 10;
  std::vector<std::string> fillers;
  for (int k = 0; k < 1000; ++k) fillers.push_back(std::string("f").append(std::to_string(k)));
  std::vector<TokenRecord> records;
  for (int32_t i = 0; i < p2 + 3; ++i) records.push_back({fillers[i % 1000], " "});
  for (const int32_t p : {p0, p1, p2}) {
    records[p] = {"a", " "};
    records[p + 1] = {"b", " "};
    records[p + 2] = {p == p1 ? "d" : "c", " "};
  }
  const RecordKeys ids = intern_records(records);
  RepeatHistory history = start_repeat_history(ids);
  for (int32_t i = 0; i < p2; ++i) find_repeat(ids, i, history);
  const RepeatMatch m = find_repeat(ids, p2, history);
  EXPECT_EQ(m.distance, repeat_window);
  EXPECT_EQ(m.length, 3);
}

// The search as it is defined, by looking at every earlier position: the
// candidates are the searched positions with record i's text among the newest
// 128 such (and inside the window); of those that start with records i and
// i + 1, the newest whose match, capped at 32, is longest; failing that, the
// newest candidate with record i.
RepeatMatch plain_search(const RecordKeys& ids, const std::vector<int32_t>& searched, int32_t i) {
  const std::vector<uint32_t>& keys = ids.keys;
  const int32_t n = static_cast<int32_t>(keys.size());
  const uint32_t text = ids.record_texts[keys[i]];
  RepeatMatch best;
  int32_t best_capped = 0;
  int32_t newest_same = -1;
  int32_t seen = 0;
  for (auto it = searched.rbegin(); it != searched.rend(); ++it) {
    const int32_t q = *it;
    if (ids.record_texts[keys[q]] != text) continue;
    if (++seen > std::min(repeat_candidates, repeat_positions_per_text) || i - q > repeat_window) break;
    if (keys[q] != keys[i]) continue;
    if (newest_same < 0) newest_same = q;
    if (i + 1 >= n || keys[q + 1] != keys[i + 1]) continue;
    int32_t j = 0;
    while (j < std::min(n - i, i - q) && keys[q + j] == keys[i + j]) ++j;
    if (std::min(j, repeat_long_enough) > best_capped) {
      best = RepeatMatch{true, i - q, j};
      best_capped = std::min(j, repeat_long_enough);
    }
  }
  if (!best.found && newest_same >= 0) best = RepeatMatch{true, i - newest_same, 1};
  return best;
}

TEST(CodecRepeatFinder, FindsWhatThePlainSearchFinds) {
  // Few distinct texts and separators make long chains, many repeats and
  // texts searched far more than 128 times; a long text makes rings grow to
  // their limit and wrap many times.
  const struct {
    const char* name;
    int texts;
    int separators;
    int32_t records;
    int period;  // every so often a copy of an earlier stretch, as prose has
  } cases[] = {
      {"two texts", 2, 1, 3000, 0},
      {"few texts, two separators", 5, 2, 20000, 0},
      {"many texts", 100, 2, 20000, 0},
      {"copied stretches", 40, 3, 50000, 50},
      // More record ids than a fingerprint byte has values.
      {"copied stretches of many texts", 700, 2, 60000, 20},
  };
  const std::vector<std::string> separators = {" ", "", "\n"};
  for (const auto& c : cases) {
    std::mt19937 rng(7);
    std::vector<std::string> texts;
    for (int k = 0; k < c.texts; ++k) texts.push_back(std::string("t").append(std::to_string(k)));
    std::vector<TokenRecord> records;
    while (static_cast<int32_t>(records.size()) < c.records) {
      if (c.period != 0 && records.size() > 100 && rng() % c.period == 0) {
        const size_t from = rng() % (records.size() - 50);
        const size_t length = 1 + rng() % 45;
        for (size_t k = 0; k < length; ++k) records.push_back(records[from + k]);
      } else {
        const size_t t = std::min(rng() % c.texts, rng() % c.texts);  // some texts far more often
        records.push_back({texts[t], separators[rng() % c.separators]});
      }
    }
    const RecordKeys ids = intern_records(records);
    RepeatHistory history = start_repeat_history(ids);
    std::vector<int32_t> searched;
    const int32_t n = static_cast<int32_t>(ids.keys.size());
    for (int32_t i = 0; i < n;) {
      const RepeatMatch expected = plain_search(ids, searched, i);
      const RepeatMatch m = find_repeat(ids, i, history);
      ASSERT_EQ(m.found, expected.found) << c.name << " at " << i;
      ASSERT_EQ(m.distance, expected.distance) << c.name << " at " << i;
      ASSERT_EQ(m.length, expected.length) << c.name << " at " << i;
      searched.push_back(i);
      i += m.found ? m.length : 1;
    }
  }
}

TEST(CodecRepeatFinder, EqualFingerprintsOfDifferentRecordsDoNotLengthenAMatch) {
  // Texts w0, w1, ... numbered in order: the record id of wk is k. Two of them,
  // x and y, whose fingerprint bytes agree; "a b" then one of them after it in
  // the third, fourth or fifth record, the others equal.
  std::vector<std::string> names;
  for (int k = 0; k < 600; ++k) names.push_back(std::string("w").append(std::to_string(k)));
  int x = -1;
  int y = -1;
  for (int u = 2; u < 600 && x < 0; ++u) {
    for (int v = u + 1; v < 600; ++v) {
      const std::vector<uint32_t> with_u = {0, 1, static_cast<uint32_t>(u)};
      const std::vector<uint32_t> with_v = {0, 1, static_cast<uint32_t>(v)};
      if (repeat_fingerprint(with_u, 0) == repeat_fingerprint(with_v, 0)) {
        x = u;
        y = v;
        break;
      }
    }
  }
  ASSERT_GE(x, 0) << "600 ids in 256 byte values must collide";
  for (int differing = 2; differing <= 4; ++differing) {
    // Records: every name once (ids 0..599), then the stretch w0 w1 w500 w501
    // w502 with name x at `differing`, then the same with y there.
    std::vector<TokenRecord> records;
    for (const std::string& name : names) records.push_back({name, " "});
    for (const int version : {x, y}) {
      std::vector<int> stretch = {0, 1, 500, 501, 502};
      stretch[differing] = version;
      for (const int k : stretch) records.push_back({names[k], " "});
    }
    const RecordKeys ids = intern_records(records);
    RepeatHistory history = start_repeat_history(ids);
    for (int32_t i = 0; i < 605; ++i) find_repeat(ids, i, history);
    const RepeatMatch m = find_repeat(ids, 605, history);
    EXPECT_TRUE(m.found) << differing;
    EXPECT_EQ(m.distance, 5) << differing;
    EXPECT_EQ(m.length, differing) << differing;
  }
}

TEST(CodecRepeatFinder, LengthStopsAtTheLastRecord) {
  const std::vector<TokenRecord> records = records_of({{"p", " "}, {"q", " "}, {"p", " "}});
  const RecordKeys ids = intern_records(records);
  RepeatHistory history = start_repeat_history(ids);
  find_repeat(ids, 0, history);
  find_repeat(ids, 1, history);
  const RepeatMatch m = find_repeat(ids, 2, history);
  EXPECT_EQ(m.distance, 2);
  EXPECT_EQ(m.length, 1);
}

}  // namespace
}  // namespace quibra
