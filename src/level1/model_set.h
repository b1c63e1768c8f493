#pragma once
#include <cstdint>

#include "entropy/sized_model.h"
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

// make_model_set()'s models in their fixed-size forms (sized_model.h),
// sized for them: the constructors refuse a model that would not fit. Both
// directions code through these: every update and every sum is the same few
// vector operations whatever the symbol, and a call copies its start in one go.
struct SizedModelSet {
  FlatSizedModel<4> kind_model;
  FlatSizedModel<4> case_model;
  FlatSizedModel<32> expert_model;
  FlatSizedModel<4> separator_model;
  BlockedSizedModel<16> byte_model;
  FlatSizedModel<16> position_model;
  FlatSizedModel<32> distance_model;
  FlatSizedModel<32> repeat_length_model;
  FlatSizedModel<16> length_model;

  explicit SizedModelSet(const ModelSet& m);
};

// What every call starts from, built once.
const SizedModelSet& sized_start_models();

// The models bound the vocabulary's shape: a position must fit position_model.
// Throws std::invalid_argument otherwise.
void check_capacity(int32_t capacity);

}  // namespace quibra
