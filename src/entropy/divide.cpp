#include "entropy/divide.h"

namespace quibra {

namespace {

constexpr Reciprocals make_reciprocals() {
  Reciprocals table;
  for (uint32_t d = 1; d < reciprocal_count; ++d) table.of[d] = UINT64_MAX / d;
  return table;
}

constexpr HalfRangeQuotients make_half_range_quotients() {
  HalfRangeQuotients table;
  for (uint32_t d = 1; d < reciprocal_count; ++d) table.of[d] = (uint64_t{1} << 63) / d;
  return table;
}

}  // namespace

// Built by the compiler: no start-up cost and nothing to initialise per thread.
constinit const Reciprocals reciprocals = make_reciprocals();
constinit const HalfRangeQuotients half_range_quotients = make_half_range_quotients();

}  // namespace quibra
