#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "common/byte_class.h"
#include "level2/short_layout.h"
#include "level2/squash.h"
#include "level2/word_transform.h"

namespace quibra::level2::short_model {

inline uint32_t hash(uint32_t a, uint32_t b, uint32_t c = 0) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  return h;
}

// An entry: a 22-bit probability of a 1 and a 10-bit count.
constexpr uint32_t fresh_entry = uint32_t{1} << 31;

inline void update_entry(uint32_t& e, int bit, uint32_t step_limit) {
  // 2^14 / (n + 1.5) as 2^15 / (2n + 3); the step is at most 2/3 of the
  // distance, so the probability stays within 22 bits.
  static constexpr std::array<int32_t, 1024> reciprocals = [] {
    std::array<int32_t, 1024> r{};
    for (int32_t n = 0; n < 1024; ++n) r[n] = 32768 / (2 * n + 3);
    return r;
  }();
  const uint32_t n = e & 1023;
  const int32_t p = static_cast<int32_t>(e >> 10);
  if (n < entry_limit) ++e;
  const int64_t step = (int64_t{(bit << 22) - p} * reciprocals[std::min(n, step_limit)]) >> 14;
  e += static_cast<uint32_t>(step) << 10;
}

// The APM of `context` at stretched probability `st`: interpolates the two
// points around it; `index` is the nearer one, which learns.
inline int32_t refine(const uint16_t* apm, int32_t st, int32_t context, size_t& index) {
  const int32_t s = st + 2048;
  const int32_t w = s & 127;
  const size_t at = static_cast<size_t>(context) * apm_points + static_cast<size_t>(s >> 7);
  const uint16_t* a = apm + at;
  index = at + static_cast<size_t>(w >> 6);
  return (a[0] * (128 - w) + a[1] * w) >> 11;
}

// A context's input to the mixer: its entry's probability, refined by the APM
// of its count's bit width, stretched.
inline int32_t context_input(const uint16_t* apm, int32_t context, int32_t width, int32_t p12, size_t& index) {
  return stretch(refine(apm, stretch(p12), context * count_widths + width, index));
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

  int32_t p() {
    const int32_t n = (partial_ & ((1 << (bit_count_ & 3)) - 1)) | (1 << (bit_count_ & 3));
    int32_t seen = 0;
    for (int32_t i = 0; i < contexts; ++i) {
      entries_[i] = slot_[i] + n;
      const uint32_t e = *entries_[i];
      const int32_t width = static_cast<int32_t>(std::bit_width(e & 1023));
      const auto p12 = static_cast<int32_t>(e >> 20);
      if constexpr (Slots::learns) {
        x_[i] = context_input(slots_.apm(), i, width, p12, map_index_[i]);
      } else {
        x_[i] = slots_.input(i, width, p12);
      }
    }
    for (int32_t i : telling) seen += (slot_[i][1] & 1023) != 0;
    x_[contexts] = 256;
    w_ = slots_.mixer() + static_cast<size_t>(seen * 256 + partial_) * inputs;
    int64_t dot = 0;
    for (int32_t i = 0; i < inputs; ++i) dot += int64_t{x_[i]} * w_[i];
    pr_ = squash(static_cast<int32_t>(dot >> 16));  // 1..4095
    return pr_;
  }

  void update(int bit) {
    const uint32_t step_limit = slots_.step_limit();
    for (int32_t i = 0; i < contexts; ++i) update_entry(*entries_[i], bit, step_limit);
    if constexpr (Slots::learns) {
      const int32_t err = ((bit << 12) - pr_) * 2;
      for (int32_t i = 0; i < inputs; ++i) w_[i] = std::clamp(w_[i] + ((x_[i] * err) >> 13), -(1 << 24), 1 << 24);
      const int32_t target = (bit << 16) + (bit << 7) - bit - bit;
      for (size_t i : map_index_) {
        uint16_t& a = slots_.apm_entry(i);
        a = static_cast<uint16_t>(a + ((target - a) >> 7));
      }
    }
    partial_ = (partial_ << 1) | bit;
    ++bit_count_;
    if (bit_count_ == 8) {
      push(static_cast<uint8_t>(partial_));
    } else if (bit_count_ == 2) {
      // The second nibble's slots are one of four: ask memory for all of
      // them two bits ahead, rather than wait for each at the nibble.
      for (int32_t b = 0; b < 4; ++b) {
        const uint32_t nibble = static_cast<uint32_t>((partial_ << 2) | b) * 0x6F4F2A35u;
        for (int32_t i = first_large; i < contexts; ++i) slots_.prefetch(i, hashes_[i] + nibble);
      }
    } else if (bit_count_ == 4) {
      std::array<uint32_t, contexts> h;
      for (int32_t i = 0; i < contexts; ++i) {
        h[i] = hashes_[i] + static_cast<uint32_t>(partial_) * 0x6F4F2A35u;
        slots_.prefetch(i, h[i]);
      }
      for (int32_t i = 0; i < contexts; ++i) slot_[i] = slots_.find(i, h[i]);
    }
  }

 private:
  void push(uint8_t c) {
    c4_ = (c4_ << 8) | c;
    if (is_coded_word_byte(c)) {
      word_ = (word_ + static_cast<uint8_t>(lower_byte(static_cast<char>(c))) + 1) * 0x3D4D51CBu;
    } else if (word_ != 0) {
      word1_ = word_;
      word_ = 0;
    }
    partial_ = 1;
    bit_count_ = 0;
    next_byte();
  }

  void next_byte() {
    // Between words the word contexts also see the byte before, which tells
    // a space from a full stop or a line break.
    const uint32_t w = word_ != 0 ? word_ : 0x1000 + (c4_ & 0xFF);
    hashes_[0] = hash(2, c4_ & 0xFF);
    hashes_[1] = hash(3, c4_ & 0xFFFF);
    hashes_[2] = hash(4, c4_ & 0xFFFFFF);
    hashes_[3] = hash(5, c4_);
    hashes_[4] = hash(6, w);
    hashes_[5] = hash(7, w, word1_);
    for (int32_t i = 0; i < contexts; ++i) slots_.prefetch(i, hashes_[i]);
    for (int32_t i = 0; i < contexts; ++i) slot_[i] = slots_.find(i, hashes_[i]);
  }

  Slots& slots_;
  int32_t partial_ = 1;  // bits of the current byte with a leading 1
  int32_t bit_count_ = 0;
  uint32_t c4_ = 0;      // last four bytes; zeros before the text
  uint32_t word_ = 0;
  uint32_t word1_ = 0;
  std::array<uint32_t, contexts> hashes_{};
  std::array<uint32_t*, contexts> slot_{};
  std::array<uint32_t*, contexts> entries_{};
  std::array<int32_t, inputs> x_{};
  decltype(std::declval<Slots&>().mixer()) w_ = nullptr;  // const unless the mixer learns
  std::array<size_t, contexts> map_index_{};
  int32_t pr_ = 2048;
};

}  // namespace quibra::level2::short_model
