#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "entropy/ans_state.h"
#include "entropy/divide.h"
#include "entropy/frequency_model.h"

namespace quibra {

// rANS decoder over the bytes that AnsEncoder::finish returned. It reads them
// where they are, so they must outlive the decoder.
class AnsDecoder {
 public:
  explicit AnsDecoder(std::span<const uint8_t> bytes);
  // A temporary list would be gone before the first symbol is read.
  explicit AnsDecoder(std::vector<uint8_t>&& bytes) = delete;

  int32_t decode_symbol(FrequencyModel& model);
  int32_t decode_value(FrequencyModel& model);
  // Models of up to this many symbols (all of level 1's but the byte model)
  // are searched by counting, larger ones by halving.
  static constexpr int32_t linear_search_symbols = 32;
  int32_t find_symbol(const FrequencyModel& model, int32_t slot) const;
  void renormalize();

  // For the end-of-stream check: every byte read, and the state reached.
  bool consumed() const { return position_ >= bytes_.size(); }
  uint64_t state() const { return state_; }

 private:
  [[noreturn]] static void slot_out_of_bounds();
  uint32_t next_word();
  uint32_t next_partial_word();

  uint64_t state_ = 1;
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// The decoding steps are defined here so that the decompressor's loop gets them
// inlined: a symbol takes a few dozen cycles, and calls would be a good part of them.

inline int32_t AnsDecoder::find_symbol(const FrequencyModel& model, int32_t slot) const {
  const int32_t n = model.symbol_count();
  if (n == 0) slot_out_of_bounds();
  // The first symbol s whose cum_freq[s + 1] exceeds the slot (symbols of
  // frequency 0 are passed over). The halving moves by arithmetic, not by a
  // branch: which way it goes is the coded data itself, and a mispredicted
  // branch per halving cost more than the search.
  const int32_t* ends = model.cum_freq.data() + 1;
  int32_t s = 0;
  if (n <= linear_search_symbols) {
    // The ends are sorted, so the symbol is the count of ends at or below the
    // slot: independent comparisons the compiler runs side by side in vector
    // registers, instead of a chain of halvings each waiting for the last.
    for (int32_t i = 0; i + 1 < n; ++i) s += static_cast<int32_t>(ends[i] <= slot);
  } else {
    for (int32_t len = n; len > 1;) {
      const int32_t half = len / 2;
      s += static_cast<int32_t>(ends[s + half - 1] <= slot) * half;
      len -= half;
    }
    s += static_cast<int32_t>(ends[s] <= slot);
  }
  if (s >= n || model.cum_freq[s] > slot || slot >= model.cum_freq[s + 1]) slot_out_of_bounds();
  return s;
}

inline int32_t AnsDecoder::decode_symbol(FrequencyModel& model) {
  // A model of total 0 gets the whole state as its slot, which find_symbol refuses.
  const auto [q, rest] = divide(state_, static_cast<uint64_t>(model.total));
  const int32_t slot = static_cast<int32_t>(rest);
  const int32_t s = find_symbol(model, slot);
  state_ = static_cast<uint64_t>(model.freq[s]) * q + static_cast<uint64_t>(slot - model.cum_freq[s]);
  model.update(s);
  renormalize();
  return s;
}

inline int32_t AnsDecoder::decode_value(FrequencyModel& model) {
  const int32_t s = decode_symbol(model);
  if (s < 2) return s;
  const int k = s - 1;
  const uint32_t low = static_cast<uint32_t>(state_) & ((uint32_t{1} << k) - 1);
  state_ >>= k;
  renormalize();
  return static_cast<int32_t>((uint32_t{1} << k) | low);
}

inline void AnsDecoder::renormalize() {
  while (state_ < word_bound && position_ < bytes_.size()) state_ = (state_ << 32) | next_word();
}

// The next four bytes, most significant first.
inline uint32_t AnsDecoder::next_word() {
  if (bytes_.size() - position_ < 4) return next_partial_word();
  const uint8_t* p = bytes_.data() + position_;
  position_ += 4;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace quibra
