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

// Halves every frequency, keeping it odd and at least 1 (floor(f / 2) | 1).
void rescale(FrequencyModel& model) {
  int32_t sum = 0;
  for (size_t i = 0; i < model.freq.size(); ++i) {
    model.freq[i] = (model.freq[i] >> 1) | 1;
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

void FrequencyModel::update(int32_t symbol) {
  ++freq[symbol];
  ++total;
  for (size_t i = symbol + 1; i < cum_freq.size(); ++i) ++cum_freq[i];
  if (total >= rescale_limit) rescale(*this);
}

}  // namespace quibra
