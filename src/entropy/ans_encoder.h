#pragma once
#include <cstdint>
#include <vector>

#include "entropy/frequency_model.h"

namespace quibra {

// One recorded coding step. kind 0 is a symbol step (start, freq, total copied
// from the model before its update), kind 1 a raw-bits step.
struct PendingStep {
  int32_t kind;
  int32_t start;
  int32_t freq;
  int32_t total;
  int32_t bits_value;
  int32_t bits_count;
};

// rANS encoder: calls only record steps (and update the models as the decoder
// will); finish() codes them last to first and returns the payload bytes.
class AnsEncoder {
 public:
  void encode_symbol(FrequencyModel& model, int32_t symbol);
  void encode_value(int32_t value, FrequencyModel& model);
  std::vector<uint8_t> finish() const;

 private:
  std::vector<PendingStep> steps_;
};

}  // namespace quibra
