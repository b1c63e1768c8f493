#pragma once
#include <algorithm>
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
  // The same step with a model in a fixed-size form (sized_model.h), whose
  // total never is 0 and whose search finds a symbol for every slot.
  template <typename SizedModel>
  int32_t decode_symbol(SizedModel& model);
  // A symbol, then for symbols s >= 2 the s - 1 bits below its leading one.
  template <typename Model>
  int32_t decode_value(Model& model);
  // Models of up to FrequencyModel::flat_symbols symbols (all of level 1's
  // but the byte model) are searched by counting their sums; larger ones by
  // counting the sums before their blocks, then inside the block.
  int32_t find_symbol(const FrequencyModel& model, int32_t slot) const { return locate(model, slot).symbol; }
  void renormalize();

  // For the end-of-stream check: every byte read, and the state reached.
  bool consumed() const { return position_ >= bytes_.size(); }
  uint64_t state() const { return state_; }

 private:
  struct Located {
    int32_t symbol;
    int32_t start;  // model.start(symbol), which the search passes
  };
  Located locate(const FrequencyModel& model, int32_t slot) const;
  [[noreturn]] static void slot_out_of_bounds();
  uint32_t next_word();
  uint32_t next_partial_word();

  uint64_t state_ = 1;
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// The decoding steps are defined here so that the decompressor's loop gets them
// inlined: a symbol takes a few dozen cycles, and calls would be a good part of them.

inline AnsDecoder::Located AnsDecoder::locate(const FrequencyModel& model, int32_t slot) const {
  const int32_t n = model.symbol_count();
  if (n == 0) slot_out_of_bounds();
  // The first symbol s whose range ends after the slot (symbols of frequency
  // 0 are passed over). The sums are sorted, so the symbol (or its block) is
  // the count of sums at or below the slot: independent comparisons the
  // compiler runs side by side in vector registers, instead of a chain of
  // halvings each waiting for the last, with a branch per halving that the
  // coded data itself decides.
  const int32_t* ends = model.cum_freq.data() + 1;
  const auto count_ends_up_to = [&](int32_t count) {
    int32_t at_or_below = 0;
    for (int32_t i = 0; i < count; ++i) at_or_below += static_cast<int32_t>(ends[i] <= slot);
    return at_or_below;
  };
  int32_t s = 0;
  int32_t start = 0;
  int32_t end = 0;
  if (!model.blocked()) {
    s = count_ends_up_to(n - 1);
    start = model.cum_freq[s];
    end = model.cum_freq[s + 1];
  } else {
    const int32_t blocks = static_cast<int32_t>(model.cum_freq.size()) - 1;
    const int32_t block = count_ends_up_to(blocks - 1);
    // Inside the block, at most block_symbols counts are added up; the search
    // stays in the block whatever the slot, and the check below refuses a
    // slot the symbol found does not cover.
    s = block * FrequencyModel::block_symbols;
    start = model.cum_freq[block];
    const int32_t last = std::min(n, s + FrequencyModel::block_symbols) - 1;
    while (s < last && start + model.freq[s] <= slot) start += model.freq[s++];
    end = start + model.freq[s];
  }
  if (start > slot || slot >= end) slot_out_of_bounds();
  return {s, start};
}

inline int32_t AnsDecoder::decode_symbol(FrequencyModel& model) {
  // A model of total 0 gets the whole state as its slot, which find_symbol refuses.
  const auto [q, rest] = divide(state_, static_cast<uint64_t>(model.total));
  const int32_t slot = static_cast<int32_t>(rest);
  const auto [s, start] = locate(model, slot);
  state_ = static_cast<uint64_t>(model.freq[s]) * q + static_cast<uint64_t>(slot - start);
  model.update(s);
  renormalize();
  return s;
}

template <typename SizedModel>
inline int32_t AnsDecoder::decode_symbol(SizedModel& model) {
  const auto [q, rest] = divide(state_, static_cast<uint64_t>(model.total()));
  const auto [s, start] = model.locate(static_cast<int32_t>(rest));
  state_ = static_cast<uint64_t>(model.freq(s)) * q + (rest - static_cast<uint64_t>(start));
  model.update(s);
  renormalize();
  return s;
}

template <typename Model>
inline int32_t AnsDecoder::decode_value(Model& model) {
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
