/*
 * Builds the models' starting frequencies once and hands them out. The list-based set is made on
 * first use, the fixed-size set is converted from it, and later calls reuse both. The capacity
 * check touches no model.
 */
#include "level1/model_set.h"

#include <stdexcept>
#include <vector>

#include "common/experts.h"
#include "level1/stream_format.h"

namespace quibra {

namespace {

ModelSet build_model_set() {
  using Freqs = std::vector<int32_t>;
  // Members are filled by position, so this order must match ModelSet's; two swapped entries would
  // still compile.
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

// Returns a copy, so a caller's updates leave the shared start unchanged.
ModelSet make_model_set() { return start_models(); }

SizedModelSet::SizedModelSet(const ModelSet& m)
    : kind_model(m.kind_model),
      case_model(m.case_model),
      expert_model(m.expert_model),
      separator_model(m.separator_model),
      byte_model(m.byte_model),
      position_model(m.position_model),
      distance_model(m.distance_model),
      repeat_length_model(m.repeat_length_model),
      length_model(m.length_model) {}

const SizedModelSet& sized_start_models() {
  static const SizedModelSet start(start_models());
  return start;
}

void check_capacity(int32_t capacity) {
  // Both ends are allowed: 1 and max_capacity pass, 0 throws.
  if (capacity < 1 || capacity > max_capacity) {
    throw std::invalid_argument("capacity per expert must lie between 1 and 32768");
  }
}

}  // namespace quibra
