#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "level2/model/large_pages.h"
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

// Where a stretched input falls among a context's points: the point below it
// and how far past it, in 1/128 of the way to the next. The same for every
// context, so APMs that refine one input work it out once between them. Kept
// as the input's offset from the first point, whose high bits are the point
// below and low seven bits the way past it; unsigned, so that an index made
// of it needs no sign extension.
struct ApmSpot {
  uint32_t offset;  // 1..4095
  uint32_t below() const { return offset >> 7; }
  int32_t weight() const { return static_cast<int32_t>(offset & 127); }  // 0..127
  // The point that learns: the nearer of the two, below() + (weight() >> 6)
  // in one step.
  uint32_t nearer() const { return (offset + 64) >> 7; }
};

// For `st` within +-2047.
inline ApmSpot apm_spot(int32_t st) { return {static_cast<uint32_t>(st + 2048)}; }

// The 12-bit output of one context's `points` at `spot`.
inline int32_t apm_output(const uint16_t* points, ApmSpot spot) {
  const int32_t a = points[spot.below()];
  // a * (128 - w) + b * w, with one multiply.
  return ((a << 7) + (points[spot.below() + 1] - a) * spot.weight()) >> 11;
}

// The 12-bit output for stretched input `st` in context `context` of
// `table`; `index` is set to the point that learns.
inline int32_t apm_refine(const uint16_t* table, int32_t st, size_t context, size_t& index) {
  const ApmSpot spot = apm_spot(st);
  const size_t at = context * apm_points;
  index = at + spot.nearer();
  return apm_output(table + at, spot);
}

inline void apm_update(uint16_t& point, int bit, int32_t rate) {
  // 0 for a 0; for a 1, 2^16 + 2^rate - 2, so that the point reaches 65535 at
  // most and never wraps. As a mask of the bit: two operations for both APMs.
  const int32_t target = -bit & ((1 << 16) + (1 << rate) - 2);
  point = static_cast<uint16_t>(point + ((target - point) >> rate));
}

// An APM with its own table.
class Apm {
 public:
  explicit Apm(size_t contexts) : table_(populated<std::vector<uint16_t>>(contexts * apm_points)) {
    for (size_t c = 0; c < contexts; ++c) apm_identity(table_.data() + c * apm_points);
  }

  // The 12-bit output for a stretched input at `spot` in context `context`.
  // The point that learns is kept as its address: update() then has nothing
  // to work out again.
  int32_t refine(ApmSpot spot, size_t context) {
    uint16_t* points = table_.data() + context * apm_points;
    point_ = points + spot.nearer();
    return apm_output(points, spot);
  }
  void update(int bit, int32_t rate) { apm_update(*point_, bit, rate); }

  // Starts loading the points of `context` (two cache lines), so that a
  // later refinement in a large table need not wait for memory.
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
  uint16_t* point_ = nullptr;
};

}  // namespace quibra::level2
