/*
 * Sets up a call's private transition counts and halves rows that have grown too large.
 */
#include "level1/expert_stats.h"

namespace quibra {

ExpertStats start_expert_stats(const RouterTable& router) {
  const RouterCounts counts = router_counts(router);
  return start_expert_stats(counts, router_sums(counts), router_predictions(counts));
}

void halve_row(WorkingRouter& table, RouterSums& sums, int32_t row) {
  auto& counts = table[row];
  for (int32_t& count : counts) {
    const int32_t half = count / 2;
    count = half < 1 ? 1 : half;
  }
  // Rounding rules out halving the old sum: 3 + 3 becomes 1 + 1.
  sums[row] = row_sum(counts);
}

}  // namespace quibra
