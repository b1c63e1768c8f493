#pragma once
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

  void update(int32_t symbol);
  int32_t symbol_count() const { return static_cast<int32_t>(freq.size()); }
};

}  // namespace quibra
