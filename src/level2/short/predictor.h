#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "level2/short/layout.h"
#include "level2/model/apm.h"
#include "level2/model/hash.h"
#include "level2/model/mixer.h"
#include "level2/model/squash.h"
#include "level2/model/state_map.h"
#include "level2/model/text_context.h"

namespace quibra::level2::short_model {

// A context entry's update: its count grows up to entry_limit (its bit width
// picks the APM), its step falls no lower than `step_limit` allows.
inline void update_entry(uint32_t& e, int bit, uint32_t step_limit) {
  update_probability(e, bit, entry_limit, step_limit);
}

// A context's input to the mixer: its entry's probability, refined by the APM
// of its count's bit width, stretched.
inline int32_t context_input(const uint16_t* apm, int32_t context, int32_t width, int32_t p12, size_t& index) {
  return stretch(apm_refine(apm, stretch(p12), static_cast<size_t>(context * count_widths + width), index));
}

// Predicts the coded bytes of one text bit by bit. `Slots` gives the context
// slots (find(context, hash) -> 16 entries), the mixer weights and the
// entries' step limit (step_limit()), and says whether the mixer and the APM
// learn (`learns`). A call reads them in place and gives each context's input
// worked out beforehand (input(context, width, p12), as context_input()); the
// trainer changes them and gives the APM itself (apm(), apm_entry()).
template <class Slots>
class ShortPredictor {
 public:
  explicit ShortPredictor(Slots& slots) : slots_(slots) { next_byte(); }

  // The bit loop's interface (model/coding.h), bit i of a byte whose bits
  // before it are `partial` (with a leading 1). This predictor keeps what
  // its bits share in its members, so its state per byte is empty.
  struct Byte {};
  Byte start_byte() { return {}; }

  int32_t p(Byte&, int32_t index, int32_t partial) {
    const int32_t n = nibble_node(partial, index);
    int32_t seen = 0;
    for (int32_t i = 0; i < contexts; ++i) {
      entries_[i] = slot_[i] + n;
      const uint32_t e = *entries_[i];
      const int32_t width = static_cast<int32_t>(std::bit_width(e & 1023));
      const int32_t p12 = probability_p12(e);
      if constexpr (Slots::learns) {
        x_[i] = context_input(slots_.apm(), i, width, p12, map_index_[i]);
      } else {
        x_[i] = slots_.input(i, width, p12);
      }
    }
    for (int32_t i : telling) seen += (slot_[i][1] & 1023) != 0;
    x_[contexts] = 256;
    w_ = slots_.mixer() + static_cast<size_t>(seen * 256 + partial) * inputs;
    pr_ = mix<inputs>(w_, x_);
    return pr_;
  }

  void update(Byte&, int32_t index, int32_t partial, int bit) {
    const uint32_t step_limit = slots_.step_limit();
    for (int32_t i = 0; i < contexts; ++i) update_entry(*entries_[i], bit, step_limit);
    if constexpr (Slots::learns) {
      train<inputs>(w_, x_, bit, pr_, 2);
      for (size_t i : map_index_) apm_update(slots_.apm_entry(i), bit, 7);
    }
    partial = partial * 2 + bit;
    if (index == 7) {
      push(static_cast<uint8_t>(partial));
    } else if (index == 1) {
      // The second nibble's slots are one of four: ask memory for all of
      // them two bits ahead, rather than wait for each at the nibble.
      for (int32_t b = 0; b < 4; ++b) {
        for (int32_t i = first_large; i < contexts; ++i) {
          slots_.prefetch(i, second_nibble_hash(hashes_[i], (partial << 2) | b));
        }
      }
    } else if (index == 3) {
      std::array<uint32_t, contexts> h;
      for (int32_t i = 0; i < contexts; ++i) {
        h[i] = second_nibble_hash(hashes_[i], partial);
        slots_.prefetch(i, h[i]);
      }
      for (int32_t i = 0; i < contexts; ++i) slot_[i] = slots_.find(i, h[i]);
    }
  }

 private:
  void push(uint8_t c) {
    text_.push(c);
    next_byte();
  }

  void next_byte() {
    const uint32_t c4 = text_.c4;
    const uint32_t w = text_.word_context();
    hashes_[0] = context_hash(2, c4 & 0xFF);
    hashes_[1] = context_hash(3, c4 & 0xFFFF);
    hashes_[2] = context_hash(4, c4 & 0xFFFFFF);
    hashes_[3] = context_hash(5, c4);
    hashes_[4] = context_hash(6, w);
    hashes_[5] = context_hash(7, w, text_.word1);
    for (int32_t i = 0; i < contexts; ++i) slots_.prefetch(i, hashes_[i]);
    for (int32_t i = 0; i < contexts; ++i) slot_[i] = slots_.find(i, hashes_[i]);
  }

  Slots& slots_;
  TextContext text_;
  std::array<uint32_t, contexts> hashes_{};
  std::array<uint32_t*, contexts> slot_{};
  std::array<uint32_t*, contexts> entries_{};
  std::array<int32_t, inputs> x_{};
  decltype(std::declval<Slots&>().mixer()) w_ = nullptr;  // const unless the mixer learns
  std::array<size_t, contexts> map_index_{};
  int32_t pr_ = 2048;
};

}  // namespace quibra::level2::short_model
