#include "entropy/divide.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quibra {
namespace {

// Every divisor the table covers, against numerators at the edges (0, around
// multiples of d, around 2^63 and up to 2^64 - 1) and random ones of every size.
TEST(Divide, MatchesHardwareDivisionForEveryTableDivisor) {
  std::mt19937_64 rng(7);
  std::vector<uint64_t> numerators;
  // The shift of 0 to 63 varies the bit length; unshifted, about half the numerators would have
  // the top bit set.
  for (int k = 0; k < 200; ++k) numerators.push_back(rng() >> (rng() % 64));
  for (uint64_t d = 1; d < reciprocal_count; ++d) {
    // Just below a multiple of d the remainder is d - 1, where a quotient one too large shows: for
    // d = 10, 2 * d - 1 = 19 must give 1 and 9.
    const uint64_t edges[] = {0,
                              1,
                              d - 1,
                              d,
                              d + 1,
                              2 * d - 1,
                              UINT64_MAX,
                              UINT64_MAX - 1,
                              UINT64_MAX - UINT64_MAX % d,
                              UINT64_MAX - UINT64_MAX % d - 1,
                              uint64_t{1} << 63,
                              (uint64_t{1} << 63) - 1,
                              (uint64_t{1} << 63) / d * d,
                              (uint64_t{1} << 63) / d * d - 1};
    for (const auto& list : {std::vector<uint64_t>(std::begin(edges), std::end(edges)), numerators}) {
      for (const uint64_t n : list) {
        const QuotientRemainder got = divide(n, d);
        ASSERT_EQ(got.quotient, n / d) << n << " / " << d;
        ASSERT_EQ(got.remainder, n % d) << n << " % " << d;
      }
    }
  }
}

TEST(Divide, LargeDivisorsDivideInHardware) {
  for (const uint64_t d : {uint64_t{reciprocal_count}, uint64_t{20003}, uint64_t{1} << 40}) {
    const uint64_t n = 0xfedcba9876543210ull;
    EXPECT_EQ(divide(n, d).quotient, n / d);
    EXPECT_EQ(divide(n, d).remainder, n % d);
  }
}

// Every table divisor (the powers of two among them take the correction) and
// a few that divide in hardware, against the division it replaces.
TEST(Divide, HalfRangeQuotientIsTwoToThe63rdOverTheDivisor) {
  constexpr uint64_t half_range = uint64_t{1} << 63;
  std::vector<uint64_t> divisors = {reciprocal_count, reciprocal_count + 1, uint64_t{1} << 40, half_range};
  for (uint64_t d = 1; d < reciprocal_count; ++d) divisors.push_back(d);
  for (const uint64_t d : divisors) ASSERT_EQ(half_range_quotient(d), half_range / d) << d;
}

}  // namespace
}  // namespace quibra
