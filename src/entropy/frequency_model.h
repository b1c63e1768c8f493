#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quibra {

// Adaptive symbol frequencies with running cumulative sums. Encoder and decoder
// build identical models and update them with the same symbols in the same order.
//
// A model of up to flat_symbols symbols keeps the sum before every symbol; an
// update adds one to the sums above its symbol, a short loop for such a model.
// A larger one (the byte model) keeps only the sum before every block of
// block_symbols symbols: an update then adds one to at most one sum a block,
// and the sum before a symbol adds the counts before it in its block. The
// sums are the same either way; only where they are kept differs.
struct FrequencyModel {
  static constexpr int32_t rescale_limit = 16383;
  static constexpr int32_t flat_symbols = 32;
  static constexpr int32_t block_symbols = 16;

  std::vector<int32_t> freq;      // freq[s]: current count of symbol s
  // Flat: n + 1 prefix sums, cum_freq[s] before symbol s. Blocked: one sum
  // before each block and the total, cum_freq[b] before symbol b * block_symbols.
  // cum_freq[0] == 0 and the last entry is the total in both.
  std::vector<int32_t> cum_freq;
  int32_t total = 0;              // == cum_freq.back()

  explicit FrequencyModel(int32_t symbol_count);                 // uniform, all ones
  explicit FrequencyModel(std::vector<int32_t>&& initial_freqs);  // takes the list over

  // Counts one occurrence of symbol, then rescales once total reaches rescale_limit.
  void update(int32_t symbol);
  // Halves every frequency, keeping it odd and at least 1: halved().
  void rescale();
  // A count after a rescale: floor(f / 2) | 1. The fixed-size forms
  // (sized_model.h) rescale by it too, so they keep giving the same counts.
  static constexpr int32_t halved(int32_t f) { return (f >> 1) | 1; }
  int32_t symbol_count() const { return static_cast<int32_t>(freq.size()); }
  bool blocked() const { return symbol_count() > flat_symbols; }
  // The sum of the counts of the symbols before s (s <= symbol_count()).
  int32_t start(int32_t s) const;
};

// Inline: both coders update a model for every symbol.
inline void FrequencyModel::update(int32_t symbol) {
  ++freq[symbol];
  ++total;
  // A plain loop over the sums above the symbol, which the compiler
  // vectorises.
  int32_t* const sums = cum_freq.data();
  const size_t n = cum_freq.size();
  const size_t first = blocked() ? static_cast<size_t>(symbol) / block_symbols + 1 : static_cast<size_t>(symbol) + 1;
  for (size_t i = first; i < n; ++i) ++sums[i];
  if (total >= rescale_limit) rescale();
}

inline int32_t FrequencyModel::start(int32_t s) const {
  if (!blocked()) return cum_freq[static_cast<size_t>(s)];
  const size_t block = static_cast<size_t>(s) / block_symbols;
  int32_t sum = cum_freq[block];
  for (size_t i = block * block_symbols; i < static_cast<size_t>(s); ++i) sum += freq[i];
  return sum;
}

}  // namespace quibra
