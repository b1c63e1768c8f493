#pragma once
#include <array>
#include <cstdint>

namespace quibra {

// Exact 64-bit division by the small divisors the coder meets (model totals and
// frequencies stay below 16384 once a model has been updated), by one multiply
// with a precomputed reciprocal instead of a hardware division.
//
// With m = floor((2^64 - 1) / d) and q0 = floor(n * m / 2^64), for n < 2^64:
//   m <= 2^64 / d                 gives  q0 <= n / d, so q0 <= q = floor(n / d);
//   m >  2^64 / d - 1             gives  n * m / 2^64 > n / d - n / 2^64 > n / d - 1 >= q - 1,
// so q0 is q or q - 1, and one correction step on the remainder makes it exact.
inline constexpr uint32_t reciprocal_count = 16384;

struct Reciprocals {
  std::array<uint64_t, reciprocal_count> of{};  // of[d] = floor((2^64 - 1) / d); of[0] unused
};
extern const Reciprocals reciprocals;

struct QuotientRemainder {
  uint64_t quotient;
  uint64_t remainder;
};

// divide(n, d) for d < reciprocal_count, without the test: for a caller that
// knows its divisors are that small.
inline QuotientRemainder divide_small(uint64_t n, uint64_t d) {
  uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * reciprocals.of[d]) >> 64);
  uint64_t r = n - q * d;
  if (r >= d) {
    ++q;
    r -= d;
  }
  return {q, r};
}

// n / d and n % d; divisors from reciprocal_count up divide in hardware. For
// d == 0 the remainder is n (and the quotient 1) instead of a trap.
inline QuotientRemainder divide(uint64_t n, uint64_t d) {
  if (d >= reciprocal_count) return {n / d, n % d};
  return divide_small(n, d);
}

// floor(2^63 / d) for 1 <= d < reciprocal_count: the encoder's bound on its
// state per unit of a symbol's frequency, once per symbol step. A table of
// its own rather than the reciprocal halved, which is one less where d is a
// power of two: the test and correction for that cost six instructions a step.
struct HalfRangeQuotients {
  std::array<uint64_t, reciprocal_count> of{};  // of[d] = floor(2^63 / d); of[0] unused
};
extern const HalfRangeQuotients half_range_quotients;

// half_range_quotient(d) for 1 <= d < reciprocal_count, without the test.
inline uint64_t half_range_quotient_small(uint64_t d) { return half_range_quotients.of[d]; }

// floor(2^63 / d) for d >= 1.
inline uint64_t half_range_quotient(uint64_t d) {
  if (d >= reciprocal_count) return (uint64_t{1} << 63) / d;
  return half_range_quotient_small(d);
}

}  // namespace quibra
