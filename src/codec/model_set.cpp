#include "codec/model_set.h"

#include <stdexcept>
#include <vector>

#include "module/router_state.h"
#include "codec/stream_format.h"

namespace quibra {

namespace {

ModelSet build_model_set(int32_t expert_count) {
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

}  // namespace

ModelSet make_model_set(int32_t expert_count) {
  // Every call of a short text starts here: copying finished models costs
  // about half as much as building their lists and sums again. The engine
  // always has 32 experts.
  static const ModelSet engine_models = build_model_set(static_cast<int32_t>(router_size));
  if (expert_count != static_cast<int32_t>(router_size)) return build_model_set(expert_count);
  return engine_models;
}

void check_engine_shape(int32_t expert_count, int32_t capacity) {
  if (expert_count < 1 || expert_count > static_cast<int32_t>(router_size)) {
    throw std::invalid_argument("expert count must lie between 1 and 32");
  }
  if (capacity < 1 || capacity > max_capacity) {
    throw std::invalid_argument("capacity per expert must lie between 1 and 32768");
  }
}

}  // namespace quibra
