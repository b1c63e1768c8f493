#include "entropy/frequency_model.h"

#include <cstddef>
#include <utility>

namespace quibra {
namespace {

// The sums a model keeps (frequency_model.h): after every symbol, or after
// every block and the last symbol.
size_t sum_count(const FrequencyModel& model) {
  const size_t n = model.freq.size();
  return model.blocked() ? (n + FrequencyModel::block_symbols - 1) / FrequencyModel::block_symbols : n;
}

// Rebuilds cum_freq and total from freq.
void sum_up(FrequencyModel& model) {
  const size_t n = model.freq.size();
  const size_t step = model.blocked() ? FrequencyModel::block_symbols : 1;
  model.cum_freq.resize(sum_count(model) + 1);
  model.cum_freq[0] = 0;
  int32_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += model.freq[i];
    if ((i + 1) % step == 0 || i + 1 == n) model.cum_freq[i / step + 1] = sum;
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
  for (int32_t& f : freq) f = halved(f);
  sum_up(*this);
}

}  // namespace quibra
