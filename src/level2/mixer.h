#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "level2/squash.h"

namespace quibra::level2 {

// Logistic mixing: the stretched predictions of the models, weighted by one of
// several weight sets chosen by a small context, squashed back to a
// probability. After each bit the chosen set moves along the gradient of the
// coding cost. Weights are 16.16 fixed point. The input count is a constant
// so the loops unroll.
template <int32_t inputs>
class Mixer {
 public:
  static constexpr int32_t weight_limit = 1 << 24;

  Mixer(int32_t sets, int32_t initial_weight) : weights_(static_cast<size_t>(inputs) * sets, initial_weight) {}

  void add(int32_t index, int32_t stretched) { x_[index] = stretched; }

  int32_t p(int32_t set) {
    w_ = weights_.data() + static_cast<size_t>(set) * inputs;
    int64_t dot = 0;
    for (int32_t i = 0; i < inputs; ++i) dot += int64_t{x_[i]} * w_[i];
    pr_ = squash(static_cast<int32_t>(dot >> 16));
    return pr_;
  }

  // `rate` scales the step; the error is in 1/4096, inputs in 1/256.
  void update(int bit, int32_t rate) {
    const int32_t err = ((bit << 12) - pr_) * rate;
    // |x * err| < 2^11 * 2^12 * rate, which fits for any rate below 2^7;
    // weights stay within +-256.0, far beyond any useful value, so a
    // stream made to push one weight forever cannot overflow it.
    for (int32_t i = 0; i < inputs; ++i) {
      w_[i] = std::clamp(w_[i] + ((x_[i] * err) >> 13), -weight_limit, weight_limit);
    }
  }

 private:
  std::vector<int32_t> weights_;
  std::array<int32_t, inputs> x_{};
  int32_t* w_ = nullptr;
  int32_t pr_ = 2048;
};

}  // namespace quibra::level2
