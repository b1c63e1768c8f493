#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "level2/model/squash.h"

namespace quibra::level2 {

// Secondary estimation: refines a probability given a context. For each
// context, 33 points (probabilities in 1/65536) along the stretched input map
// it to an output; the output interpolates the two points around the input,
// and the nearer one learns from the bit. Starts as the identity.
constexpr int32_t apm_points = 33;

inline void apm_identity(uint16_t* points) {
  for (int32_t j = 0; j < apm_points; ++j) points[j] = static_cast<uint16_t>(squash((j - 16) * 128) * 16);
}

// The 12-bit output for stretched input `st` in context `context` of
// `table`; `index` is set to the point that learns.
inline int32_t apm_refine(const uint16_t* table, int32_t st, size_t context, size_t& index) {
  const int32_t s = st + 2048;  // 1..4095
  const int32_t w = s & 127;
  const size_t at = context * apm_points + static_cast<size_t>(s >> 7);
  index = at + static_cast<size_t>(w >> 6);
  // a * (128 - w) + b * w, with one multiply.
  return ((table[at] << 7) + (table[at + 1] - table[at]) * w) >> 11;
}

inline void apm_update(uint16_t& point, int bit, int32_t rate) {
  const int32_t target = (bit << 16) + (bit << rate) - bit - bit;
  point = static_cast<uint16_t>(point + ((target - point) >> rate));
}

// An APM with its own table.
class Apm {
 public:
  explicit Apm(size_t contexts) : table_(contexts * apm_points) {
    for (size_t c = 0; c < contexts; ++c) apm_identity(table_.data() + c * apm_points);
  }

  // The 12-bit output for the stretched probability `st` (within +-2047).
  int32_t refine(int32_t st, size_t context) { return apm_refine(table_.data(), st, context, index_); }
  void update(int bit, int32_t rate) { apm_update(table_[index_], bit, rate); }

  // Starts loading the points of `context` (two cache lines), so that a
  // later p() in a large table need not wait for memory.
  void prefetch(size_t context) const { prefetch_points(table_.data() + context * apm_points); }
  // The same for `context` and `context + 1`, whose points follow each other:
  // one address to work out instead of two.
  void prefetch_pair(size_t context) const {
    const uint16_t* points = table_.data() + context * apm_points;
    prefetch_points(points);
    prefetch_points(points + apm_points);
  }

 private:
  friend struct PredictorState;  // long/predictor_state.cpp
  static void prefetch_points(const uint16_t* points) {
    __builtin_prefetch(points);
    __builtin_prefetch(points + apm_points - 1);
  }

  std::vector<uint16_t> table_;
  size_t index_ = 0;
};

}  // namespace quibra::level2
