#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "level2/model/large_pages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quibra::level2 {

// The long model's mixer, in 16-bit fixed point: eight inputs (stretched
// predictions in 1/256, within +-2047) and weights as int16 in units of
// 1/8192, so within +-4.0 (one input at full weight already reaches the ends
// of the stretch domain). Eight inputs are one 128-bit vector: the dot
// product is one pmaddwd, training a handful of 16-bit operations. The scalar
// and the vector forms do the same integer steps, so every machine gets the
// same bits whichever form it runs.
constexpr int32_t mixer16_inputs = 8;
constexpr int32_t mixer16_weight_shift = 13;  // 1.0 = 8192

inline int16_t saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// sum x[i] * w[i] >> 13. Each product is below 2^11 * 2^15, the eight below
// 2^29, so the int32 sum overflows in neither form.
inline int32_t dot16_scalar(const int16_t* x, const int16_t* w) {
  int32_t sum = 0;
  for (int32_t i = 0; i < mixer16_inputs; ++i) sum += int32_t{x[i]} * w[i];
  return sum >> mixer16_weight_shift;
}

// w[i] += x[i] * err / 2^16, rounded, saturating at the int16 limits (a stream
// made to push one weight forever only pins it there); `err` is the error in
// 1/4096 times the rate. Per input exactly the vector form's steps: x doubled
// (saturating, though |x| < 2^11 never does), the high half of its product
// with err (pmulhw: floor(2x * err / 2^16)), plus one and halved (rounding),
// added to the weight with saturation.
inline void train16_scalar(const int16_t* x, int16_t* w, int32_t err) {
  const int32_t e = saturate16(err);
  for (int32_t i = 0; i < mixer16_inputs; ++i) {
    const int32_t doubled = saturate16(2 * int32_t{x[i]});
    const int32_t high = (doubled * e) >> 16;
    const int32_t step = saturate16(high + 1) >> 1;
    w[i] = saturate16(w[i] + step);
  }
}

#if defined(__SSE2__)

// `x` 16-byte aligned.
inline int32_t dot16_vector(const int16_t* x, const int16_t* w) {
  const __m128i products = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
  __m128i sum = _mm_add_epi32(products, _mm_shuffle_epi32(products, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum) >> mixer16_weight_shift;
}

inline void train16_vector(const int16_t* x, int16_t* w, int32_t err) {
  __m128i* weights = reinterpret_cast<__m128i*>(w);
  __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
  v = _mm_adds_epi16(v, v);
  v = _mm_mulhi_epi16(v, _mm_set1_epi16(saturate16(err)));
  v = _mm_srai_epi16(_mm_adds_epi16(v, _mm_set1_epi16(1)), 1);
  _mm_storeu_si128(weights, _mm_adds_epi16(_mm_loadu_si128(weights), v));
}

#else

// Without SSE2 the vector forms are the scalar ones.
inline int32_t dot16_vector(const int16_t* x, const int16_t* w) { return dot16_scalar(x, w); }
inline void train16_vector(const int16_t* x, int16_t* w, int32_t err) { train16_scalar(x, w, err); }

#endif

// Whether the vector forms run: the machine has them (SSE2, which every x86-64
// has; elsewhere the scalar forms) and the environment does not set
// QUIBRA_SCALAR=1 (the tests run once that way). Decided once per process.
bool mixer16_vectors();

// A mixer with `sets` weight sets, one chosen per bit.
class Mixer16 {
 public:
  Mixer16(int32_t sets, int16_t initial_weight)
      : weights_(populated<std::vector<int16_t>>(static_cast<size_t>(mixer16_inputs) * sets, initial_weight)),
        vectors_(mixer16_vectors()) {}

  // The inputs (stretched, within +-2047) for the next dot(). They go in as
  // one 16-byte store: written as eight 2-byte stores, the dot product's
  // 16-byte load would wait for them to reach the cache (a store can only be
  // forwarded to a load of its own size).
  void set_inputs(const int32_t (&x)[mixer16_inputs]) {
#if defined(__SSE2__)
    _mm_store_si128(reinterpret_cast<__m128i*>(x_),
                    _mm_setr_epi16(static_cast<int16_t>(x[0]), static_cast<int16_t>(x[1]), static_cast<int16_t>(x[2]),
                                   static_cast<int16_t>(x[3]), static_cast<int16_t>(x[4]), static_cast<int16_t>(x[5]),
                                   static_cast<int16_t>(x[6]), static_cast<int16_t>(x[7])));
#else
    for (int32_t i = 0; i < mixer16_inputs; ++i) x_[i] = static_cast<int16_t>(x[i]);
#endif
  }

  // The mix for weight set `set`, stretched (neither clamped nor squashed).
  int32_t dot(int32_t set) {
    w_ = weights_.data() + static_cast<size_t>(set) * mixer16_inputs;
    return vectors_ ? dot16_vector(x_, w_) : dot16_scalar(x_, w_);
  }

  // `pr`: the 12-bit probability made of the mix; `rate` scales the step
  // (up to 7 the error times the rate stays within int16).
  void update(int bit, int32_t pr, int32_t rate) {
    const int32_t err = ((bit << 12) - pr) * rate;
    if (vectors_) {
      train16_vector(x_, w_, err);
    } else {
      train16_scalar(x_, w_, err);
    }
  }

 private:
  friend struct PredictorState;  // long/predictor_state.cpp
  std::vector<int16_t> weights_;
  alignas(16) int16_t x_[mixer16_inputs]{};
  int16_t* w_ = nullptr;
  bool vectors_;
};

}  // namespace quibra::level2
