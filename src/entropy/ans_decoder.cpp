#include "entropy/ans_decoder.h"

#include <stdexcept>

namespace quibra {

AnsDecoder::AnsDecoder(std::span<const uint8_t> bytes) : bytes_(bytes) {
  if (bytes_.empty()) return;  // state 1, as after an encoder with no steps
  const int count = bytes_[0];
  position_ = 1;
  state_ = 0;
  // Bytes missing at the end read as zeros; of more than eight only the last
  // eight stay in the state.
  for (int i = 0; i < count; ++i) {
    const uint8_t byte = position_ < bytes_.size() ? bytes_[position_++] : 0;
    state_ = (state_ << 8) | byte;
  }
}

void AnsDecoder::slot_out_of_bounds() {
  throw std::runtime_error("ANS find_symbol: slot out of bounds");
}

// At the end of a cut-short payload: the bytes missing read as zeros.
uint32_t AnsDecoder::next_partial_word() {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t byte = position_ < bytes_.size() ? bytes_[position_++] : 0;
    word = (word << 8) | byte;
  }
  return word;
}

}  // namespace quibra
