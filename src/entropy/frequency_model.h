#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quibra {

// Adaptive symbol frequencies with running cumulative sums. Encoder and decoder
// build identical models and update them with the same symbols in the same order.
struct FrequencyModel {
  static constexpr int32_t rescale_limit = 16383;

  std::vector<int32_t> freq;      // freq[s]: current count of symbol s
  std::vector<int32_t> cum_freq;  // n + 1 prefix sums, cum_freq[0] == 0
  int32_t total = 0;              // == cum_freq[n]

  explicit FrequencyModel(int32_t symbol_count);                 // uniform, all ones
  explicit FrequencyModel(std::vector<int32_t>&& initial_freqs);  // takes the list over

  // Counts one occurrence of symbol, then rescales once total reaches rescale_limit.
  void update(int32_t symbol);
  // Halves every frequency, keeping it odd and at least 1 (floor(f / 2) | 1).
  void rescale();
  int32_t symbol_count() const { return static_cast<int32_t>(freq.size()); }
};

// Inline: both coders update a model for every symbol.
inline void FrequencyModel::update(int32_t symbol) {
  ++freq[symbol];
  ++total;
  // A plain loop over the entries above the symbol, which the compiler
  // vectorises.
  int32_t* const sums = cum_freq.data();
  const size_t n = cum_freq.size();
  for (size_t i = static_cast<size_t>(symbol) + 1; i < n; ++i) ++sums[i];
  if (total >= rescale_limit) rescale();
}

}  // namespace quibra
