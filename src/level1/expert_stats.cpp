#include "level1/expert_stats.h"

namespace quibra {

namespace {
constexpr int32_t halving_threshold = 128;
}  // namespace

ExpertStats start_expert_stats(const RouterTable& router) {
  const RouterCounts counts = router_counts(router);
  return start_expert_stats(counts, router_sums(counts), router_predictions(counts));
}

bool record_transition(WorkingRouter& table, RouterSums& sums, int32_t row, int32_t column) {
  auto& counts = table[row];
  // Wrap-around addition is associative, so the kept sum plus one is the sum
  // of the row after the increment, as adding up its counts would give.
  const int32_t sum = wrapping_add(sums[row], 1);
  counts[column] = wrapping_add(counts[column], 1);
  sums[row] = sum;
  if (sum <= halving_threshold) return false;
  for (int32_t& count : counts) {
    const int32_t half = count / 2;
    count = half < 1 ? 1 : half;
  }
  sums[row] = row_sum(counts);
  return true;
}

}  // namespace quibra
