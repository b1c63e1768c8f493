/*
 * Checks the counts and running sums of `FrequencyModel` after it is built from a symbol count or
 * a list, and after updates. The expected sums are added up independently from the counts, in
 * `prefix_sums` or in a loop, so that an error in the model's own bookkeeping shows. Small cases
 * pin exact counts around the rescale at 16383, and a long random run compares `start` with the
 * counts across several rescales.
 */
#include "entropy/frequency_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace quibra {
namespace {

using Freqs = std::vector<int32_t>;

// Entry s is the sum before symbol s and the extra last entry is the total: {8, 1, 1, 1} gives {0,
// 8, 9, 10, 11}.
Freqs prefix_sums(const Freqs& freq) {
  Freqs cum(freq.size() + 1, 0);
  std::partial_sum(freq.begin(), freq.end(), cum.begin() + 1);
  return cum;
}

TEST(FrequencyModel, UniformModelFromCount) {
  const FrequencyModel model(4);
  EXPECT_EQ(model.freq, (Freqs{1, 1, 1, 1}));
  EXPECT_EQ(model.cum_freq, (Freqs{0, 1, 2, 3, 4}));
  EXPECT_EQ(model.total, 4);
  EXPECT_EQ(model.symbol_count(), 4);

  const FrequencyModel empty(0);
  EXPECT_EQ(empty.cum_freq, (Freqs{0}));
  EXPECT_EQ(empty.total, 0);
}

TEST(FrequencyModel, ListIsTakenOverWithoutRescale) {
  Freqs list{8, 1, 1, 1};
  const FrequencyModel model(std::move(list));
  EXPECT_EQ(model.cum_freq, (Freqs{0, 8, 9, 10, 11}));
  EXPECT_EQ(model.total, 11);

  const FrequencyModel big(Freqs{20000, 3});
  EXPECT_EQ(big.freq, (Freqs{20000, 3}));
  EXPECT_EQ(big.total, 20003);
}

struct UpdateCase {
  const char* name;
  Freqs initial;
  int32_t symbol;
  Freqs freq_after;
  int32_t total_after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `UpdateCase`.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class FrequencyModelUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(FrequencyModelUpdate, CountsAndRescales) {
  const UpdateCase& c = GetParam();
  FrequencyModel model(Freqs(c.initial));
  model.update(c.symbol);
  EXPECT_EQ(model.freq, c.freq_after);
  EXPECT_EQ(model.cum_freq, prefix_sums(c.freq_after));
  EXPECT_EQ(model.total, c.total_after);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrequencyModelUpdate,
    ::testing::Values(
        UpdateCase{"first_symbol", {1, 1, 1}, 0, {2, 1, 1}, 4},
        UpdateCase{"last_symbol", {1, 2, 3}, 2, {1, 2, 4}, 7},
        // Reaching 16383 rescales in the same update.
        UpdateCase{"rescale_at_16383", {16380, 1, 1}, 1, {8191, 1, 1}, 8193},
        UpdateCase{"no_rescale_at_16382", {16378, 1, 1, 1}, 0, {16379, 1, 1, 1}, 16382},
        // floor(f / 2) | 1: 1->1, 2->1, 3->1, 4->3, 5->3, 8->5, 100->51, 16260->8131.
        UpdateCase{"rescale_halves_to_odd", {1, 2, 3, 4, 5, 8, 100, 16259}, 7,
                   {1, 1, 1, 3, 3, 5, 51, 8131}, 8196},
        // A list already past the limit keeps its total until the first update.
        UpdateCase{"list_past_limit", {20000, 3}, 1, {10001, 3}, 10004}),
    [](const auto& info) { return std::string(info.param.name); });

// Each update makes the total 16401 and so rescales at once: the raised count goes 2 -> 1 and the
// others stay at 1, which brings the total back to 16400.
TEST(FrequencyModel, CountPastLimitStaysUniform) {
  FrequencyModel model(16400);
  for (int32_t s : {0, 7, 16399, 7}) {
    model.update(s);
    EXPECT_EQ(model.total, 16400);
    EXPECT_EQ(model.freq[s], 1);
    EXPECT_EQ(model.start(16400), 16400);
    EXPECT_EQ(model.start(8), 8);
  }
}

// Kept flat or by blocks, the sum before every symbol is the counts added up,
// after updates and the rescales they bring.
TEST(FrequencyModel, StartIsTheSumOfTheCountsBefore) {
  std::mt19937 rng(7);
  // 32 symbols are still kept flat and 33 go by blocks, so the sizes straddle that change.
  for (const int32_t n : {1, 31, 32, 33, 47, 48, 49, 256, 300}) {
    FrequencyModel model(n);
    for (int update = 0; update < 40000; ++update) {
      // Skewed toward low symbols, so that the model rescales.
      model.update(static_cast<int32_t>(rng() % static_cast<uint32_t>(update % 3 == 0 ? n : (n + 3) / 4)));
      if (update % 997 != 0) continue;
      int32_t sum = 0;
      // Runs to n inclusive: `start(n)` is the sum of all counts.
      for (int32_t s = 0; s <= n; ++s) {
        ASSERT_EQ(model.start(s), sum) << "n " << n << " symbol " << s << " update " << update;
        if (s < n) sum += model.freq[s];
      }
      ASSERT_EQ(model.total, sum) << "n " << n;
    }
  }
}

}  // namespace
}  // namespace quibra
