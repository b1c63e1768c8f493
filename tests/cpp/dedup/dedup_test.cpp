// The long-range stage: the finder's split of a file's blocks, undone by the
// rebuild over the same history, gives the text back, finds the repeats it
// should, and the decoder refuses references that cannot be right.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dedup/finder.h"
#include "dedup/history.h"
#include "dedup/rebuild.h"
#include "dedup/reference.h"

namespace quibra::dedup {
namespace {

std::string random_text(size_t size, unsigned seed, const std::string& alphabet = "") {
  std::mt19937_64 random(seed);
  std::string text(size, '\0');
  for (char& c : text)
    c = alphabet.empty() ? static_cast<char>(random() & 0xFF) : alphabet[random() % alphabet.size()];
  return text;
}

const std::string letters = "abcdefghijklmnopqrstuvwxyz  \n";

std::string repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Each block through the finder, its references through their encoding,
// and back through a rebuild over a history of its own; returns the parts.
std::vector<Block> round_trip(const std::vector<std::string>& blocks, uint32_t min_length = min_match,
                              uint32_t min_in_block = min_match) {
  const uint64_t max_block = 1 << 20;
  Finder finder(max_block);
  History history(window_size + max_block);
  std::vector<Block> parts;
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block split = finder.take(blocks[i], min_length, min_in_block);
    std::vector<uint8_t> bytes;
    encode_references(split.references, bytes);
    size_t position = 0;
    const auto size = static_cast<uint32_t>(blocks[i].size());
    Block decoded{split.literals, decode_references(bytes, position, size)};
    EXPECT_EQ(position, bytes.size());
    EXPECT_EQ(rebuild(history, decoded, size), blocks[i]) << "block " << i;
    parts.push_back(std::move(split));
  }
  return parts;
}

struct Split {
  size_t references = 0;
  size_t literals = 0;
  bool reaches_back = false;  // some reference's source starts before its block
  bool overlaps = false;      // some reference's source overlaps the repeat
};

Split summary(const std::vector<Block>& parts, size_t from_block) {
  Split split;
  for (size_t i = from_block; i < parts.size(); ++i) {
    split.references += parts[i].references.size();
    split.literals += parts[i].literals.size();
    for (const Reference& r : parts[i].references) {
      split.reaches_back |= r.distance > r.position;
      split.overlaps |= r.distance < r.length;
    }
  }
  return split;
}

struct Case {
  const char* name;
  std::vector<std::string> blocks;
  size_t from_block;      // the blocks the expectations are about
  size_t max_literals;    // of those blocks
  bool reaches_back;
  bool overlaps;
};

class FinderSplit : public ::testing::TestWithParam<Case> {};

TEST_P(FinderSplit, RebuildsAndFinds) {
  const Case& c = GetParam();
  const Split split = summary(round_trip(c.blocks), c.from_block);
  EXPECT_LE(split.literals, c.max_literals) << c.name;
  EXPECT_EQ(split.reaches_back, c.reaches_back) << c.name;
  EXPECT_EQ(split.overlaps, c.overlaps) << c.name;
}

const std::string licence = random_text(5000, 1, letters);
const std::string line = "All work and no play makes Jack a dull boy.\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, FinderSplit,
    ::testing::Values(
        // A paragraph of block 1 again, far into block 3: one reference reaching back.
        Case{"across_blocks",
             {licence, random_text(100000, 2, letters), random_text(3000, 3, letters) + licence},
             2, 3000 + 40, true, false},
        // One line over and over: each copy refers to the one before, overlapping itself.
        Case{"one_repeated_line", {repeated(line, 5000)}, 0, 2 * line.size() + 40, false, true},
        // The same run over many blocks: every later block is a carried-on reference.
        Case{"repeated_line_over_blocks",
             {repeated(line, 300), repeated(line, 300), repeated(line, 300).substr(7), repeated(line, 10)},
             1, 0, true, true},
        // A repeat cut by a block boundary goes on at the same distance in the next block.
        Case{"repeat_cut_by_boundary",
             {licence + random_text(2000, 4, letters) + licence.substr(0, 2500), licence.substr(2500) + "tail"},
             1, 4, true, false},
        // Nothing to find: every byte stays a literal.
        Case{"random_bytes", {random_text(200000, 5), random_text(100000, 6)}, 0, 300000, false, false},
        Case{"short_blocks", {"a", "", "bc", std::string(31, 'x')}, 0, 34, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinderSplit, RandomBytesStayLiterals) {
  const Split split = summary(round_trip({random_text(300000, 7)}), 0);
  EXPECT_EQ(split.references, 0u);
  EXPECT_EQ(split.literals, 300000u);
}

// A repeat of 100 bytes, its source in the same block or in the block before:
// each threshold applies to its own kind only.
TEST(FinderSplit, MinLengthsLeaveShorterRepeats) {
  const std::string source = licence.substr(0, 100) + random_text(20000, 8, letters);
  const std::string again = licence.substr(0, 100);
  EXPECT_EQ(summary(round_trip({source + again}, 32, 200), 0).references, 0u);
  EXPECT_EQ(summary(round_trip({source + again}, 200, 64), 0).references, 1u);
  EXPECT_EQ(summary(round_trip({source, again}, 200, 32), 1).references, 0u);
  EXPECT_EQ(summary(round_trip({source, again}, 64, 200), 1).references, 1u);
}

// The ring against a plain string: appends and repeats (apart, overlapping,
// across the wrap) leave the same last `capacity` bytes.
TEST(History, RingHoldsTheLastBytes) {
  const uint64_t capacity = 1000;
  History ring(capacity);
  std::string plain;
  std::mt19937 random(9);
  for (int step = 0; step < 400; ++step) {
    if (plain.empty() || random() % 2 == 0) {
      const std::string piece = random_text(random() % 300, step, letters);
      ring.append(piece);
      plain += piece;
    } else {
      const uint64_t held = std::min<uint64_t>(plain.size(), capacity - 300);
      const uint64_t distance = 1 + random() % held;
      const uint64_t length = random() % 300;
      ring.repeat(distance, length);
      for (uint64_t i = 0; i < length; ++i) plain += plain[plain.size() - distance];
    }
    ASSERT_EQ(ring.size(), plain.size()) << "step " << step;
    const uint64_t held = std::min<uint64_t>(plain.size(), capacity);
    ASSERT_EQ(ring.first(), plain.size() - held);
    ASSERT_EQ(ring.text(ring.first(), held), plain.substr(plain.size() - held)) << "step " << step;
  }
}

struct BadReferences {
  const char* name;
  std::vector<uint64_t> varints;  // as decode_references reads them
  uint32_t block_size;
};

class DecodeReferences : public ::testing::TestWithParam<BadReferences> {};

TEST_P(DecodeReferences, Refuses) {
  std::vector<uint8_t> bytes;
  for (const uint64_t v : GetParam().varints) {
    uint64_t value = v;
    while (value >= 0x80) {
      bytes.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(value));
  }
  size_t position = 0;
  EXPECT_THROW(decode_references(bytes, position, GetParam().block_size), ReferenceError) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, DecodeReferences,
    ::testing::Values(BadReferences{"more_than_the_block_holds", {4, 0, 1, 0}, 100},
                      BadReferences{"zero_distance", {1, 0, 0, 0}, 100},
                      BadReferences{"beyond_the_window", {1, 0, window_size + 1, 0}, 100},
                      BadReferences{"past_the_block_end", {1, 70, 5, 0}, 100},
                      BadReferences{"length_past_the_end", {1, 0, 5, 69}, 100},
                      BadReferences{"second_past_the_end", {2, 0, 5, 0, 10, 5, 30}, 100},
                      BadReferences{"cut_short", {2, 0, 5, 0}, 100}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadBlock {
  const char* name;
  uint64_t text_before;  // bytes of the file before the block
  Block block;
  uint32_t size;
};

class Rebuild : public ::testing::TestWithParam<BadBlock> {};

TEST_P(Rebuild, Refuses) {
  History history(window_size + 1000);
  history.append(std::string(GetParam().text_before, 'x'));
  EXPECT_THROW(rebuild(history, GetParam().block, GetParam().size), ReferenceError) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, Rebuild,
    ::testing::Values(BadBlock{"before_the_file", 10, {"ab", {{2, 13, 32}}}, 34},
                      BadBlock{"self_before_the_file", 0, {"", {{0, 1, 32}}}, 32},
                      BadBlock{"sizes_do_not_add_up", 100, {"ab", {{2, 50, 32}}}, 35},
                      BadBlock{"out_of_order", 100, {"abcd", {{40, 50, 32}, {0, 50, 32}}}, 68}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibra::dedup
