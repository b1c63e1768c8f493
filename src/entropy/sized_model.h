#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "entropy/frequency_model.h"

namespace quibra {

// A FrequencyModel's counts laid out for a coder whose models have a size
// fixed when it is built. FrequencyModel keeps its sums in lists of the
// model's own length, so every search and update runs a loop whose length
// the data decides, with a branch at its end and a scalar tail; here every
// search and update is the same few vector operations, whatever the symbol.
// The sums stay below rescale_limit + 1 <= 2^15, so 16-bit lanes hold them and
// one SSE register compares eight.
//
// A sized model gives every symbol and every sum its FrequencyModel twin
// would give after the same updates (sized_model_test checks them side by
// side): streams code and decode the same.

// How many of the sorted sums[0, Size) lie at or below key. The plain form
// is the reference, and the form of models of up to four symbols, whose few
// comparisons run side by side as scalar ones and spare the slot the way into
// and out of a vector register; the vector form gives the same count.
template <int32_t Size>
inline int32_t count_at_or_below_plain(const int16_t* sums, int16_t key) {
  int32_t at_or_below = 0;
  for (int32_t i = 0; i < Size; ++i) at_or_below += sums[i] <= key ? 1 : 0;
  return at_or_below;
}

#if defined(__SSE2__)
// The sums above the key, one bit each in lane order, are the sorted lanes'
// top part; the count is the number of lanes below the first of them, found
// by one bit scan. A bit past the lanes stands for a sum above all.
template <int32_t Size>
inline int32_t count_at_or_below_vector(const int16_t* sums, int16_t key) {
  static_assert(Size % 8 == 0 && Size <= 32);
  const __m128i k = _mm_set1_epi16(key);
  uint64_t above = uint64_t{1} << Size;
  for (int32_t i = 0; i < Size; i += 16) {
    const __m128i low = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)), k);
    __m128i high = _mm_setzero_si128();
    if constexpr (Size % 16 == 0) {
      high = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 8)), k);
    }
    above |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) << i;
  }
  return __builtin_ctzll(above);
}
#endif

template <int32_t Size>
inline int32_t count_at_or_below(const int16_t* sums, int16_t key) {
#if defined(__SSE2__)
  if constexpr (Size % 8 == 0) return count_at_or_below_vector<Size>(sums, key);
#endif
  return count_at_or_below_plain<Size>(sums, key);
}

// The update is lane arithmetic, which compilers turn into a few SSE
// operations, rather than comparisons converted to numbers: for those, GCC 12
// summed a count's all-ones masks without negating them in some inlined
// calls (a count of -1).

// 0, 1, 2, ...: the lanes' own numbers, in 16-bit lanes like the sums.
template <int32_t Size>
inline constexpr std::array<int16_t, Size> lane_numbers = [] {
  std::array<int16_t, Size> lanes{};
  for (int32_t i = 0; i < Size; ++i) lanes[i] = static_cast<int16_t>(i);
  return lanes;
}();

// Adds one to sums[first, Size), 0 <= first < Size: lane - first is negative
// (its shifted sign bit -1) exactly below first.
template <int32_t Size>
inline void add_one_from(int16_t* sums, int16_t first) {
  const std::array<int16_t, Size>& lanes = lane_numbers<Size>;
  for (int32_t i = 0; i < Size; ++i) {
    sums[i] = static_cast<int16_t>(sums[i] + 1 + (static_cast<int16_t>(lanes[i] - first) >> 15));
  }
}

// FrequencyModel::rescale on the counts of a model's `count` real symbols
// (the padding's stay 0).
inline void halve_counts(int16_t* freq, int32_t count) {
  for (int32_t s = 0; s < count; ++s) freq[s] = static_cast<int16_t>(FrequencyModel::halved(freq[s]));
}

// Where a slot falls: the symbol whose range holds it and the sum before it.
struct SlotSymbol {
  int32_t symbol;
  int32_t start;
};

// A flat model (FrequencyModel::flat_symbols at most) of up to Capacity
// symbols.
template <int32_t Capacity>
class FlatSizedModel {
  static_assert((Capacity == 4 || Capacity % 8 == 0) && Capacity <= FrequencyModel::flat_symbols);
  static_assert(FrequencyModel::rescale_limit < INT16_MAX, "sums must fit 16 bits");

 public:
  explicit FlatSizedModel(const FrequencyModel& model) : count_(model.symbol_count()) {
    if (model.blocked() || count_ > Capacity || count_ < 1 || model.total >= FrequencyModel::rescale_limit) {
      throw std::logic_error("model does not fit its fixed-size form");
    }
    for (int32_t s = 0; s < Capacity; ++s) freq_[s] = s < count_ ? static_cast<int16_t>(model.freq[s]) : 0;
    sum_up();
  }

  int32_t total() const { return total_; }
  int32_t freq(int32_t s) const { return freq_[s]; }
  // FrequencyModel::start, for 0 <= s <= the symbol count: what an encoder records.
  int32_t start(int32_t s) const { return sums_[s]; }

  // For 0 <= slot < total(). Symbols of frequency 0 end where the one before
  // them ends, so the count passes them; lanes past the last symbol hold the
  // total, which no slot reaches, so the symbol is a real one.
  SlotSymbol locate(int32_t slot) const {
    const int16_t* const ends = sums_ + 1;
    const int32_t at_or_below = count_at_or_below<Capacity>(ends, static_cast<int16_t>(slot));
    return {at_or_below, sums_[at_or_below]};
  }

  // FrequencyModel::update. The lanes past the last symbol move with the
  // total, as they hold it.
  void update(int32_t symbol) {
    ++freq_[symbol];
    ++total_;
    const int16_t s = static_cast<int16_t>(symbol);
    int16_t* const ends = sums_ + 1;
    add_one_from<Capacity>(ends, s);
    if (total_ >= FrequencyModel::rescale_limit) rescale();
  }

 private:
  [[gnu::noinline]] void rescale() {
    halve_counts(freq_, count_);
    sum_up();
  }

  void sum_up() {
    int16_t sum = 0;
    sums_[0] = 0;
    for (int32_t s = 0; s < Capacity; ++s) {
      sum = static_cast<int16_t>(sum + freq_[s]);  // the padding's counts are 0
      sums_[s + 1] = sum;
    }
    total_ = sum;
  }

  // sums_[s] is the sum before symbol s, sums_[s + 1] the sum after it; the
  // lanes the search loads run to Capacity + 1.
  alignas(16) int16_t sums_[Capacity + 1] = {};
  alignas(16) int16_t freq_[Capacity] = {};
  int32_t total_ = 0;
  int32_t count_;
};

// A blocked model (the byte model's form) of up to Blocks blocks of
// FrequencyModel::block_symbols symbols. Beside the sum before every block it
// keeps, for each block, the sums inside it before each of its symbols, so a
// search is a count over the blocks and then one over the block found, and an
// update adds one to the blocks' sums above the symbol's block and to the
// block's sums above the symbol.
template <int32_t Blocks>
class BlockedSizedModel {
  static constexpr int32_t width = FrequencyModel::block_symbols;
  static_assert(Blocks % 8 == 0 && width % 8 == 0);
  static_assert(FrequencyModel::rescale_limit < INT16_MAX, "sums must fit 16 bits");

 public:
  explicit BlockedSizedModel(const FrequencyModel& model) : count_(model.symbol_count()) {
    if (!model.blocked() || count_ > Blocks * width || model.total >= FrequencyModel::rescale_limit) {
      throw std::logic_error("model does not fit its fixed-size form");
    }
    for (int32_t s = 0; s < Blocks * width; ++s) freq_[s] = s < count_ ? static_cast<int16_t>(model.freq[s]) : 0;
    sum_up();
  }

  int32_t total() const { return total_; }
  int32_t freq(int32_t s) const { return freq_[s]; }
  // FrequencyModel::start, for 0 <= s < Blocks * block_symbols.
  int32_t start(int32_t s) const { return block_sums_[s / width] + inner_sums_[s / width][s % width]; }

  // For 0 <= slot < total(); symbols and blocks of count 0 are passed as in
  // FlatSizedModel::locate.
  SlotSymbol locate(int32_t slot) const {
    const int16_t key = static_cast<int16_t>(slot);
    const int32_t block = count_at_or_below<Blocks>(block_sums_ + 1, key);
    const int16_t before_block = block_sums_[block];
    const int16_t* const inner = inner_sums_[block];
    const int32_t symbol = count_at_or_below<width>(inner + 1, static_cast<int16_t>(key - before_block));
    return {block * width + symbol, before_block + inner[symbol]};
  }

  void update(int32_t symbol) {
    ++freq_[symbol];
    ++total_;
    const int16_t block = static_cast<int16_t>(symbol / width);
    const int16_t in_block = static_cast<int16_t>(symbol % width);
    add_one_from<Blocks>(block_sums_ + 1, block);
    add_one_from<width>(inner_sums_[block] + 1, in_block);
    if (total_ >= FrequencyModel::rescale_limit) rescale();
  }

 private:
  [[gnu::noinline]] void rescale() {
    halve_counts(freq_, count_);
    sum_up();
  }

  void sum_up() {
    int16_t sum = 0;
    for (int32_t b = 0; b < Blocks; ++b) {
      int16_t inner = 0;
      for (int32_t i = 0; i < width; ++i) {
        inner = static_cast<int16_t>(inner + freq_[b * width + i]);
        inner_sums_[b][i + 1] = inner;
      }
      sum = static_cast<int16_t>(sum + inner);
      block_sums_[b + 1] = sum;
    }
    total_ = sum;
  }

  // block_sums_[b]: the sum before block b. inner_sums_[b][i]: the sum of
  // block b's counts before its symbol i; entry width is the block's own sum.
  alignas(16) int16_t block_sums_[Blocks + 1] = {};
  alignas(16) int16_t inner_sums_[Blocks][width + 1] = {};
  alignas(16) int16_t freq_[Blocks * width] = {};
  int32_t total_ = 0;
  int32_t count_;
};

}  // namespace quibra
