#include "level1/model_set.h"

#include <stdexcept>
#include <vector>

#include "common/experts.h"
#include "level1/stream_format.h"

namespace quibra {

namespace {

ModelSet build_model_set() {
  using Freqs = std::vector<int32_t>;
  return ModelSet{
      FrequencyModel(Freqs{8, 1, 1, 1}),
      FrequencyModel(Freqs{8, 1, 1, 1}),
      FrequencyModel(expert_count),
      FrequencyModel(Freqs{8, 2, 1}),
      FrequencyModel(256),
      FrequencyModel(Freqs{1, 1, 2, 4, 8, 16, 32, 64, 128, 64, 32, 16, 8, 4, 2, 1}),
      FrequencyModel(32),
      FrequencyModel(32),
      FrequencyModel(Freqs{1, 2, 4, 8, 16, 32, 64, 32, 16, 8, 4, 2, 1, 1, 1, 1}),
  };
}

const ModelSet& start_models() {
  // Every call of a short text starts here: copying finished models costs
  // about half as much as building their lists and sums again.
  static const ModelSet start = build_model_set();
  return start;
}

}  // namespace

ModelSet make_model_set() { return start_models(); }

void reset_model_set(ModelSet& models) {
  // Copy assignment keeps each list's memory when it is large enough, as it
  // is after the first call.
  models = start_models();
}

void check_capacity(int32_t capacity) {
  if (capacity < 1 || capacity > max_capacity) {
    throw std::invalid_argument("capacity per expert must lie between 1 and 32768");
  }
}

}  // namespace quibra
