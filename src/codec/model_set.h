#pragma once
#include <cstdint>

#include "entropy/frequency_model.h"

namespace quibra {

// The nine adaptive models of one stream, declared (and so built) in the order
// both directions create them.
struct ModelSet {
  FrequencyModel kind_model;
  FrequencyModel case_model;
  FrequencyModel expert_model;
  FrequencyModel separator_model;
  FrequencyModel byte_model;
  FrequencyModel position_model;
  FrequencyModel distance_model;
  FrequencyModel repeat_length_model;
  FrequencyModel length_model;
};

ModelSet make_model_set(int32_t expert_count);

// The models bound the engine's shape: an expert must be a symbol of
// expert_model and the router holds 32 experts; a position must fit
// position_model. Throws std::invalid_argument otherwise.
void check_engine_shape(int32_t expert_count, int32_t capacity);

}  // namespace quibra
