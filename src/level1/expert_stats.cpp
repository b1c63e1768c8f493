#include "level1/expert_stats.h"

namespace quibra {

ExpertStats start_expert_stats(const RouterTable& router) {
  const RouterCounts counts = router_counts(router);
  ExpertStats stats(counts, router_sums(counts), router_predictions(counts));
  // Every row copied: `counts` ends with this call.
  stats.table = counts;
  stats.copied = UINT32_MAX >> (32 - expert_count);
  stats.start = nullptr;
  return stats;
}

RouterCounts current_table(const ExpertStats& stats) {
  RouterCounts table;
  for (int32_t row = 0; row < expert_count; ++row) {
    table[row] = (stats.copied >> row & 1) != 0 ? stats.table[row] : (*stats.start)[row];
  }
  return table;
}

void halve_row(WorkingRouter& table, RouterSums& sums, int32_t row) {
  auto& counts = table[row];
  for (int32_t& count : counts) {
    const int32_t half = count / 2;
    count = half < 1 ? 1 : half;
  }
  sums[row] = row_sum(counts);
}

}  // namespace quibra
