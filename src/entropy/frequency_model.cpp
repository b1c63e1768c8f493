/*
 * Keeps the prefix sums and total in step with the frequencies, both at construction and after
 * halving.
 */
#include "entropy/frequency_model.h"

#include <cstddef>
#include <utility>

namespace quibra {
namespace {

// Rebuilds cum_freq and total from freq.
void sum_up(FrequencyModel& model) {
  model.cum_freq.assign(model.freq.size() + 1, 0);
  int32_t sum = 0;
  for (size_t i = 0; i < model.freq.size(); ++i) {
    sum += model.freq[i];
    model.cum_freq[i + 1] = sum;
  }
  model.total = sum;
}

}  // namespace

FrequencyModel::FrequencyModel(int32_t symbol_count) : freq(symbol_count, 1) {
  sum_up(*this);
}

FrequencyModel::FrequencyModel(std::vector<int32_t>&& initial_freqs)
    : freq(std::move(initial_freqs)) {
  initial_freqs.clear();
  sum_up(*this);
}

void FrequencyModel::rescale() {
  int32_t sum = 0;
  for (size_t i = 0; i < freq.size(); ++i) {
    // Both 4 and 5 become 3, and 1 stays 1, so no symbol's range becomes empty and each can still
    // be coded.
    freq[i] = (freq[i] >> 1) | 1;
    sum += freq[i];
    cum_freq[i + 1] = sum;
  }
  total = sum;
}

}  // namespace quibra
