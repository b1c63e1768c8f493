#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "entropy/frequency_model.h"

namespace quibra {

// rANS decoder over the bytes that AnsEncoder::finish returned.
class AnsDecoder {
 public:
  explicit AnsDecoder(std::span<const uint8_t> bytes);

  int32_t decode_symbol(FrequencyModel& model);
  int32_t decode_value(FrequencyModel& model);
  int32_t find_symbol(const FrequencyModel& model, int32_t slot) const;
  void renormalize();

  // For the end-of-stream check: every byte read, and the state reached.
  bool consumed() const { return position_ >= buffer_.size(); }
  uint64_t state() const { return state_; }

 private:
  uint64_t state_ = 1;
  std::vector<uint8_t> buffer_;
  uint64_t position_ = 0;
};

}  // namespace quibra
