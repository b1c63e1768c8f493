#include "level1/pair_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <unordered_map>

namespace quibra {
namespace {

// PairMap against a plain map over texts of several sizes in one map, as the
// work memory reuses it: every lookup tells the same (inserted or not, and the
// value), whether the table kept its slots, shrank after a long text or grew
// within one. Few distinct first ids make keys that collide in their top bits.
TEST(PairMap, AgreesWithAPlainMapAcrossRestarts) {
  struct Text {
    size_t records;
    uint32_t distinct_ids;
  };
  const Text texts[] = {{1, 1}, {40, 5}, {200'000, 3000}, {150'000, 60'000}, {30, 30}, {200'000, 2}, {5000, 5000}};
  std::mt19937 random(7);
  PairMap map;
  for (const Text& text : texts) {
    map.restart(text.records);
    std::unordered_map<uint64_t, int32_t> reference;
    std::uniform_int_distribution<uint32_t> id(0, text.distinct_ids - 1);
    uint32_t previous = id(random);
    for (size_t i = 0; i + 1 < text.records; ++i) {
      const uint32_t next = id(random);
      const uint64_t key = uint64_t{previous} << 32 | next;
      const auto value = static_cast<int32_t>(i);
      const auto [expected, expected_inserted] = reference.try_emplace(key, value);
      const auto [got, inserted] = map.try_emplace(key, value);
      ASSERT_EQ(inserted, expected_inserted) << "record " << i << " of " << text.records;
      ASSERT_EQ(*got, expected->second) << "record " << i << " of " << text.records;
      // The search moves the pair's newest ordinal through the pointer.
      if (!inserted) *got = expected->second = value;
      previous = next;
    }
    EXPECT_EQ(map.size(), reference.size());
    // A short text after a long one does not keep (and clear) the long one's table.
    EXPECT_LE(map.capacity(), std::bit_ceil(std::max<size_t>(16, 2 * text.records))) << text.records;
  }
}

}  // namespace
}  // namespace quibra
