#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "level2/model/arithmetic_coder.h"
#include "level2/model/bit_history.h"
#include "level2/model/squash.h"
#include "level2/model/state_map.h"
#include "level2/test_texts.h"

namespace {

using namespace quibra::level2;

TEST(ArithmeticCoder, RoundTripsBitsAtEveryProbability) {
  // Bits that mostly agree with their probability, and some that do not,
  // including the extremes 1 and 4095.
  std::vector<std::pair<int, int32_t>> steps;
  level2_test::Random r{1};
  for (int i = 0; i < 200000; ++i) {
    const uint32_t seed = r.next();
    const int32_t p = i % 50 == 0 ? (i % 100 == 0 ? 1 : 4095) : static_cast<int32_t>(1 + (seed >> 8) % 4095);
    const int bit = ((seed >> 4) & 4095) < static_cast<uint32_t>(p) ? 1 : 0;
    steps.emplace_back(i % 997 == 0 ? 1 - bit : bit, p);
  }
  std::vector<uint8_t> out;
  ArithmeticEncoder encoder(out);
  for (auto [bit, p] : steps) encoder.encode(bit, p);
  encoder.finish();
  ArithmeticDecoder decoder(out);
  for (size_t i = 0; i < steps.size(); ++i) ASSERT_EQ(decoder.decode(steps[i].second), steps[i].first) << i;
  EXPECT_TRUE(decoder.at_end());
  out.pop_back();
  ArithmeticDecoder cut(out);
  EXPECT_THROW(
      for (auto [bit, p] : steps) cut.decode(p), std::runtime_error);
}

TEST(Squash, StretchInvertsSquashAndBothAreMonotonic) {
  for (int32_t d = -2047; d < 2047; ++d) {
    ASSERT_LE(squash(d), squash(d + 1)) << d;
    ASSERT_GE(squash(d), 1);
    ASSERT_LE(squash(d), 4095);
    // Within the flat ends squash loses d; elsewhere stretch finds it again.
    if (squash(d) != squash(d + 1) && squash(d) != squash(d - 1)) {
      ASSERT_EQ(stretch(squash(d)), d) << d;
    }
  }
  for (int32_t p = 1; p < 4095; ++p) ASSERT_LE(stretch(p), stretch(p + 1)) << p;
  EXPECT_EQ(squash(0), 2048);
}

// The fixed-step update against the arithmetic it stands for: the 22-bit
// probability moves by floor((target - p) / 2^rate), the target 0 or 2^22,
// and stays within 22 bits. Both ends of the range, and probabilities that
// the floor rounds away from zero on either side.
TEST(StateMap, FixedStepIsTheFlooredStepOfTheProbability) {
  struct Case {
    int32_t p;
    int bit;
    int32_t rate;
  };
  const int32_t top = (1 << 22) - 1;
  const Case cases[] = {{0, 1, 8},     {0, 0, 8},        {1, 0, 8},     {255, 0, 8},  {256, 0, 8},   {257, 0, 8},
                        {top, 1, 8},   {top, 0, 8},      {top - 255, 1, 8}, {1 << 21, 1, 8}, {1 << 21, 0, 8},
                        {12345, 1, 1}, {12345, 0, 1},    {top, 0, 1},   {0, 1, 1},    {777777, 0, 12}, {777777, 1, 12},
                        {5, 0, 12},    {top - 5, 1, 12}, {3000000, 1, 5}, {3000000, 0, 5}};
  for (const Case& c : cases) {
    uint32_t p = static_cast<uint32_t>(c.p);
    update_probability_fixed(p, c.bit, c.rate);
    const int32_t distance = (c.bit << 22) - c.p;
    const int32_t step = distance >= 0 ? distance / (1 << c.rate) : -((-distance + (1 << c.rate) - 1) / (1 << c.rate));
    EXPECT_EQ(p, static_cast<uint32_t>(c.p + step)) << c.p << " bit " << c.bit << " rate " << c.rate;
  }
}

TEST(BitHistory, StatesCountWhatTheySaw) {
  const BitHistoryTables& t = bit_history();
  ASSERT_LE(t.count, 256);
  EXPECT_EQ(t.zeros[0] + t.ones[0], 0);
  for (int32_t s = 0; s < t.count; ++s) {
    // Numbered by total count: the tables' replacement keeps larger states.
    if (s > 0) {
      EXPECT_GE(t.zeros[s] + t.ones[s], t.zeros[s - 1] + t.ones[s - 1]) << s;
    }
    for (int bit = 0; bit < 2; ++bit) {
      const int32_t n = t.next[bit][s];
      ASSERT_LT(n, t.count);
      const int32_t seen = bit ? t.ones[s] : t.zeros[s];
      const int32_t seen_after = bit ? t.ones[n] : t.zeros[n];
      const int32_t other = bit ? t.zeros[s] : t.ones[s];
      const int32_t other_after = bit ? t.zeros[n] : t.ones[n];
      // The bit seen counts once more unless at its cap; the other count
      // never grows and keeps at least 2 of what it had.
      EXPECT_TRUE(seen_after == seen + 1 || (seen_after == seen && seen >= 6)) << s;
      EXPECT_LE(other_after, other) << s;
      EXPECT_GE(other_after, std::min(other, 2)) << s;
    }
  }
  // A long run of one bit reaches a confident state and stays there.
  int32_t s = 0;
  for (int i = 0; i < 100; ++i) s = t.next[1][s];
  EXPECT_EQ(t.zeros[s], 0);
  EXPECT_GE(t.ones[s], 30);
  EXPECT_EQ(t.next[1][s], s);
}

}  // namespace
