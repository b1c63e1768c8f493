#pragma once
#include <array>
#include <cstdint>

namespace quibra::level2 {

// Probabilities are 12-bit integers (0..4095 for P(bit = 1)); the logistic
// domain ("stretch") is ln(p / (1 - p)) in units of 1/256, clamped to +-2047.
// Both tables are integer-only, so every platform predicts the same bits.

// squash(d) = 4096 / (1 + e^(-d/256)), sampled every 128 units from -2048 to
// 2048 and interpolated between samples.
inline constexpr std::array<int32_t, 4096> squash_table = [] {
  constexpr int32_t samples[33] = {1,    2,    4,    6,    10,   17,   27,   45,   74,   120,  194,
                                   311,  488,  747,  1102, 1546, 2048, 2550, 2994, 3349, 3608, 3785,
                                   3902, 3976, 4022, 4051, 4069, 4079, 4086, 4090, 4092, 4094, 4095};
  std::array<int32_t, 4096> t{};
  for (int32_t i = 0; i < 4096; ++i) {
    const int32_t w = i & 127;
    const int32_t j = i >> 7;
    t[i] = (samples[j] * (128 - w) + samples[j + 1] * w + 64) >> 7;
  }
  return t;
}();

inline int32_t squash(int32_t d) {
  if (d > 2047) d = 2047;
  if (d < -2047) d = -2047;
  return squash_table[d + 2048];
}

// The inverse of squash: for each probability the smallest d whose squash
// reaches it, so stretch(squash(d)) stays within one step of d.
inline constexpr std::array<int16_t, 4096> stretch_table = [] {
  std::array<int16_t, 4096> t{};
  int32_t p = 0;
  for (int32_t d = -2047; d <= 2047; ++d) {
    const int32_t v = squash_table[d + 2048];
    for (int32_t j = p; j <= v; ++j) t[j] = static_cast<int16_t>(d);
    p = v + 1;
  }
  for (int32_t j = p; j < 4096; ++j) t[j] = 2047;
  return t;
}();

inline int32_t stretch(int32_t p) { return stretch_table[p]; }

}  // namespace quibra::level2
