#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "level2/model/squash.h"

namespace quibra::level2 {

// Logistic mixing: the stretched predictions of the models (in 1/256),
// weighted by one of several weight sets chosen by a small context, squashed
// back to a 12-bit probability. After each bit the chosen set moves along the
// gradient of the coding cost. The input count is a constant so the loops
// unroll.

// 32-bit form (weights in 16.16 fixed point): the short model's, whose
// built-in prior holds these weights.
constexpr int32_t mixer_weight_limit = 1 << 24;

template <int32_t inputs>
int32_t mix(const int32_t* w, const std::array<int32_t, inputs>& x) {
  int64_t dot = 0;
  for (int32_t i = 0; i < inputs; ++i) dot += int64_t{x[i]} * w[i];
  return squash(static_cast<int32_t>(dot >> 16));
}

// `rate` scales the step; the error is in 1/4096, inputs in 1/256.
template <int32_t inputs>
void train(int32_t* w, const std::array<int32_t, inputs>& x, int bit, int32_t pr, int32_t rate) {
  const int32_t err = ((bit << 12) - pr) * rate;
  // |x * err| < 2^11 * 2^12 * rate, which fits for any rate below 2^7;
  // weights stay within +-256.0, far beyond any useful value, so a stream
  // made to push one weight forever cannot overflow it.
  for (int32_t i = 0; i < inputs; ++i) {
    w[i] = std::clamp(w[i] + ((x[i] * err) >> 13), -mixer_weight_limit, mixer_weight_limit);
  }
}

}  // namespace quibra::level2
