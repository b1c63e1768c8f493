#include "entropy/sized_model.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "entropy/ans_decoder.h"

namespace quibra {
namespace {

using Freqs = std::vector<int32_t>;

// A sized model and its FrequencyModel twin, fed the same symbols, must
// agree after every update (and so across rescales) on the total, for every
// slot on the symbol found, the sum before it and its frequency, and (what an
// encoder records) on the sum before every symbol.
template <typename SizedModel>
void expect_twins(const Freqs& initial, int32_t updates, uint32_t seed) {
  FrequencyModel model{Freqs(initial)};
  SizedModel fast(model);
  const AnsDecoder plain(std::span<const uint8_t>{});
  std::mt19937 rng(seed);
  const auto n = static_cast<int32_t>(initial.size());
  int32_t rescales = 0;
  for (int32_t step = 0; step <= updates; ++step) {
    ASSERT_EQ(fast.total(), model.total) << "step " << step;
    // Every slot now and then; a few at random in between.
    const bool all = step % 997 == 0;
    for (int32_t k = 0; k < (all ? model.total : 8); ++k) {
      const int32_t slot = all ? k : static_cast<int32_t>(rng() % static_cast<uint32_t>(model.total));
      const int32_t s = plain.find_symbol(model, slot);
      const SlotSymbol found = fast.locate(slot);
      ASSERT_EQ(found.symbol, s) << "step " << step << " slot " << slot;
      ASSERT_EQ(found.start, model.start(s)) << "step " << step << " slot " << slot;
      ASSERT_EQ(fast.freq(s), model.freq[s]) << "step " << step << " symbol " << s;
    }
    for (int32_t s = 0; s < n; ++s) ASSERT_EQ(fast.start(s), model.start(s)) << "step " << step << " symbol " << s;
    // Skewed towards a few symbols, as coded data is, but every symbol comes.
    const int32_t symbol = rng() % 4 == 0 ? static_cast<int32_t>(rng() % static_cast<uint32_t>(n))
                                          : static_cast<int32_t>(rng() % static_cast<uint32_t>(std::min(n, 3)));
    const int32_t before = model.total;
    model.update(symbol);
    fast.update(symbol);
    rescales += model.total < before;
  }
  EXPECT_GE(rescales, 2) << "the updates should pass several rescales";
}

Freqs level1_like(int32_t n, uint32_t seed, bool zeros) {
  std::mt19937 rng(seed);
  Freqs freqs(static_cast<size_t>(n));
  for (int32_t& f : freqs) f = zeros && rng() % 4 == 0 ? 0 : static_cast<int32_t>(rng() % 130 + 1);
  freqs[0] = std::max(freqs[0], 1);
  return freqs;
}

struct FlatCase {
  const char* name;
  Freqs initial;
};

// Shapes of level 1's models (kind, separator, position, expert) and others:
// one symbol, a capacity filled exactly, counts of 0 among the symbols.
TEST(FlatSizedModel, AgreesWithFrequencyModel) {
  const std::vector<FlatCase> cases{
      {"one symbol", {5}},
      {"kind", {8, 1, 1, 1}},
      {"separator", {8, 2, 1}},
      {"eight, zeros inside", {0, 3, 0, 0, 7, 1, 0, 2}},
      {"position", {1, 1, 2, 4, 8, 16, 32, 64, 128, 64, 32, 16, 8, 4, 2, 1}},
      {"thirteen", level1_like(13, 1, true)},
      {"expert", Freqs(32, 1)},
      {"thirty-two, zeros", level1_like(32, 2, true)},
  };
  for (const FlatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.initial.size();
    if (n <= 4) expect_twins<FlatSizedModel<4>>(c.initial, 40000, 6);
    if (n <= 8) expect_twins<FlatSizedModel<8>>(c.initial, 40000, 7);
    if (n <= 16) expect_twins<FlatSizedModel<16>>(c.initial, 40000, 8);
    expect_twins<FlatSizedModel<32>>(c.initial, 40000, 9);
  }
}

TEST(BlockedSizedModel, AgreesWithFrequencyModel) {
  const std::vector<FlatCase> cases{
      {"byte", Freqs(256, 1)},
      {"byte, zeros and whole blocks of 0", [] {
         Freqs f = level1_like(256, 3, true);
         for (int32_t s = 32; s < 64; ++s) f[static_cast<size_t>(s)] = 0;
         return f;
       }()},
      {"thirty-three", level1_like(33, 4, false)},
      {"a block and a half", level1_like(200, 5, true)},
  };
  for (const FlatCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_twins<BlockedSizedModel<16>>(c.initial, 40000, 10);
  }
}

#if defined(__SSE2__)
// Sorted sums with runs of equal ones (symbols of count 0), every key from
// below the first to past the last: the vector count is the plain one.
template <int32_t Size>
void expect_vector_count_is_plain(uint32_t seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 200; ++trial) {
    int16_t sums[Size];
    int16_t sum = static_cast<int16_t>(rng() % 3);
    for (int16_t& s : sums) {
      sum = static_cast<int16_t>(sum + (rng() % 3 == 0 ? 0 : rng() % 600));
      s = sum;
    }
    for (int32_t key = 0; key <= sum + 1; ++key) {
      ASSERT_EQ(count_at_or_below_vector<Size>(sums, static_cast<int16_t>(key)),
                count_at_or_below_plain<Size>(sums, static_cast<int16_t>(key)))
          << "size " << Size << " trial " << trial << " key " << key;
    }
  }
}

TEST(SizedModel, VectorCountIsPlainCount) {
  expect_vector_count_is_plain<8>(11);
  expect_vector_count_is_plain<16>(12);
  expect_vector_count_is_plain<32>(13);
}
#endif

// A model that its form cannot hold is refused when the form is built.
TEST(SizedModel, RefusesModelsThatDoNotFit) {
  const std::vector<FlatCase> flat_refused{
      {"nine symbols", Freqs(9, 1)},
      {"no symbol", {}},
      {"total at the rescale limit", {FrequencyModel::rescale_limit}},
  };
  for (const FlatCase& c : flat_refused) {
    EXPECT_THROW(FlatSizedModel<8>(FrequencyModel(Freqs(c.initial))), std::logic_error) << c.name;
  }
  EXPECT_THROW(FlatSizedModel<32>(FrequencyModel(33)), std::logic_error);  // a blocked model
  EXPECT_THROW(BlockedSizedModel<16>(FrequencyModel(32)), std::logic_error);  // a flat one
  EXPECT_THROW(BlockedSizedModel<16>(FrequencyModel(257)), std::logic_error);
}

}  // namespace
}  // namespace quibra
