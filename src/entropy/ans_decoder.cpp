#include "entropy/ans_decoder.h"

#include <stdexcept>

#include "entropy/divide.h"

namespace quibra {
namespace {

constexpr uint64_t word_bound = uint64_t{1} << 31;

[[noreturn]] void slot_out_of_bounds() {
  throw std::runtime_error("ANS find_symbol: slot out of bounds");
}

}  // namespace

AnsDecoder::AnsDecoder(std::span<const uint8_t> bytes) : buffer_(bytes.begin(), bytes.end()) {
  if (buffer_.empty()) return;  // state 1, as after an encoder with no steps
  const int count = buffer_[0];
  position_ = 1;
  state_ = 0;
  // Bytes missing at the end read as zeros; of more than eight only the last
  // eight stay in the state.
  for (int i = 0; i < count; ++i) {
    const uint8_t byte = position_ < buffer_.size() ? buffer_[position_++] : 0;
    state_ = (state_ << 8) | byte;
  }
}

int32_t AnsDecoder::find_symbol(const FrequencyModel& model, int32_t slot) const {
  const int32_t n = model.symbol_count();
  if (n == 0) slot_out_of_bounds();
  // The first symbol s whose cum_freq[s + 1] exceeds the slot (symbols of
  // frequency 0 are passed over). The halving moves by arithmetic, not by a
  // branch: which way it goes is the coded data itself, and a mispredicted
  // branch per halving cost more than the search.
  const int32_t* ends = model.cum_freq.data() + 1;
  int32_t lo = 0;
  for (int32_t len = n; len > 1;) {
    const int32_t half = len / 2;
    lo += static_cast<int32_t>(ends[lo + half - 1] <= slot) * half;
    len -= half;
  }
  const int32_t s = lo + static_cast<int32_t>(ends[lo] <= slot);
  if (s >= n || model.cum_freq[s] > slot || slot >= model.cum_freq[s + 1]) slot_out_of_bounds();
  return s;
}

int32_t AnsDecoder::decode_symbol(FrequencyModel& model) {
  // A model of total 0 gets the whole state as its slot, which find_symbol refuses.
  const auto [q, rest] = divide(state_, static_cast<uint64_t>(model.total));
  const int32_t slot = static_cast<int32_t>(rest);
  const int32_t s = find_symbol(model, slot);
  state_ = static_cast<uint64_t>(model.freq[s]) * q + static_cast<uint64_t>(slot - model.cum_freq[s]);
  model.update(s);
  renormalize();
  return s;
}

int32_t AnsDecoder::decode_value(FrequencyModel& model) {
  const int32_t s = decode_symbol(model);
  if (s < 2) return s;
  const int k = s - 1;
  const uint32_t low = static_cast<uint32_t>(state_) & ((uint32_t{1} << k) - 1);
  state_ >>= k;
  renormalize();
  return static_cast<int32_t>((uint32_t{1} << k) | low);
}

void AnsDecoder::renormalize() {
  while (state_ < word_bound && position_ < buffer_.size()) {
    uint64_t word = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t byte = position_ < buffer_.size() ? buffer_[position_++] : 0;
      word = (word << 8) | byte;
    }
    state_ = (state_ << 32) | word;
  }
}

}  // namespace quibra
