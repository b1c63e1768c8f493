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

ModelSet make_model_set();
// The same start state in `models`, reusing their memory: a short text's call
// then allocates no model.
void reset_model_set(ModelSet& models);

// The models bound the vocabulary's shape: a position must fit position_model.
// Throws std::invalid_argument otherwise.
void check_capacity(int32_t capacity);

}  // namespace quibra
