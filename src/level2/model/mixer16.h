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
inline void train16_scalar(const int16_t* x, int16_t* w, int16_t err) {
  for (int32_t i = 0; i < mixer16_inputs; ++i) {
    const int32_t doubled = saturate16(2 * int32_t{x[i]});
    const int32_t high = (doubled * err) >> 16;
    const int32_t step = saturate16(high + 1) >> 1;
    w[i] = saturate16(w[i] + step);
  }
}

// Whether the vector forms run: the machine has them (SSE2, which every x86-64
// has; elsewhere the scalar forms) and the environment does not set
// QUIBRA_SCALAR=1 (the tests run once that way). Decided once per process.
bool mixer16_vectors();

#if defined(__SSE2__)

// One mix's inputs as the vector forms take them: one register, which the
// caller keeps from making the inputs through the dot product to the
// training (the mixer storing them for both would put a store and two loads
// on every bit).
using Mixer16Inputs = __m128i;

// `x` (each within +-2047) as one vector, written lane by lane: an input
// loaded from a table goes straight from memory into its lane (pinsrw),
// where a vector made of eight values (_mm_setr_epi16) takes each into a
// general register first and then three rounds of unpacking. The inserts
// into one vector wait for each other, and the vector is on the way from one
// bit to the next: two halves made side by side and joined arrive sooner
// than one chain of seven. The last two lanes start their half as one vector,
// so that inputs known at compile time there (a bias) make it a constant.
inline Mixer16Inputs pack_mixer16_inputs(const int32_t (&x)[mixer16_inputs]) {
  __m128i high = _mm_set_epi16(static_cast<int16_t>(x[7]), static_cast<int16_t>(x[6]), 0, 0, 0, 0, 0, 0);
  high = _mm_insert_epi16(high, x[5], 5);
  high = _mm_insert_epi16(high, x[4], 4);
  high = _mm_insert_epi16(high, x[3], 3);
  __m128i low = _mm_setzero_si128();
  low = _mm_insert_epi16(low, x[2], 2);
  low = _mm_insert_epi16(low, x[1], 1);
  low = _mm_insert_epi16(low, x[0], 0);
  return _mm_or_si128(high, low);
}

// `x` with input `k` set to `value`.
template <int k>
Mixer16Inputs with_mixer16_input(Mixer16Inputs x, int32_t value) {
  return _mm_insert_epi16(x, value, k);
}

// The inputs as eight int16 at `out` (16-byte aligned), for the scalar forms.
inline void mixer16_lanes(Mixer16Inputs x, int16_t* out) { _mm_store_si128(reinterpret_cast<__m128i*>(out), x); }

inline int32_t dot16_vector(Mixer16Inputs x, const int16_t* w) {
  const __m128i products = _mm_madd_epi16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
  __m128i sum = _mm_add_epi32(products, _mm_shuffle_epi32(products, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum) >> mixer16_weight_shift;
}

inline void train16_vector(Mixer16Inputs x, int16_t* w, int16_t err) {
  __m128i* weights = reinterpret_cast<__m128i*>(w);
  __m128i v = _mm_adds_epi16(x, x);
  v = _mm_mulhi_epi16(v, _mm_set1_epi16(err));
  v = _mm_srai_epi16(_mm_adds_epi16(v, _mm_set1_epi16(1)), 1);
  _mm_storeu_si128(weights, _mm_adds_epi16(_mm_loadu_si128(weights), v));
}

#else

// Without SSE2 the inputs are eight int16 and the vector forms the scalar ones.
struct Mixer16Inputs {
  alignas(16) int16_t lanes[mixer16_inputs];
};

inline Mixer16Inputs pack_mixer16_inputs(const int32_t (&x)[mixer16_inputs]) {
  Mixer16Inputs v;
  for (int32_t i = 0; i < mixer16_inputs; ++i) v.lanes[i] = static_cast<int16_t>(x[i]);
  return v;
}

template <int k>
Mixer16Inputs with_mixer16_input(Mixer16Inputs x, int32_t value) {
  x.lanes[k] = static_cast<int16_t>(value);
  return x;
}

inline void mixer16_lanes(const Mixer16Inputs& x, int16_t* out) {
  for (int32_t i = 0; i < mixer16_inputs; ++i) out[i] = x.lanes[i];
}

inline int32_t dot16_vector(const Mixer16Inputs& x, const int16_t* w) { return dot16_scalar(x.lanes, w); }
inline void train16_vector(const Mixer16Inputs& x, int16_t* w, int16_t err) { train16_scalar(x.lanes, w, err); }

#endif

// A mixer with `sets` weight sets, one chosen per bit.
class Mixer16 {
 public:
  Mixer16(int32_t sets, int16_t initial_weight)
      : weights_(populated<std::vector<int16_t>>(static_cast<size_t>(mixer16_inputs) * sets, initial_weight)),
        vectors_(mixer16_vectors()) {}

  // The mix of inputs `x` for weight set `set`, stretched (neither clamped
  // nor squashed).
  int32_t dot(const Mixer16Inputs& x, int32_t set) {
    w_ = weights_.data() + static_cast<size_t>(set) * mixer16_inputs;
    if (vectors_) return dot16_vector(x, w_);
    alignas(16) int16_t lanes[mixer16_inputs];
    mixer16_lanes(x, lanes);
    return dot16_scalar(lanes, w_);
  }

  // Trains the weight set of the last dot(), whose inputs were `x`. `pr`: the
  // 12-bit probability made of the mix; `rate` scales the step (up to 7 the
  // error times the rate stays within int16, so it needs no clamping).
  void update(const Mixer16Inputs& x, int bit, int32_t pr, int32_t rate) {
    const auto err = static_cast<int16_t>(((bit << 12) - pr) * rate);
    if (vectors_) {
      train16_vector(x, w_, err);
    } else {
      alignas(16) int16_t lanes[mixer16_inputs];
      mixer16_lanes(x, lanes);
      train16_scalar(lanes, w_, err);
    }
  }

 private:
  friend struct PredictorState;  // long/predictor_state.cpp
  std::vector<int16_t> weights_;
  int16_t* w_ = nullptr;
  bool vectors_;
};

}  // namespace quibra::level2
