#include "level1/expert_stats.h"

namespace quibra {

namespace {
constexpr int32_t halving_threshold = 128;

// Counts are signed 32-bit and a table read from a file may hold any of them:
// add with wrap-around rather than overflow.
int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

ExpertStats start_expert_stats(const RouterTable& router) {
  const RouterCounts counts = router_counts(router);
  return start_expert_stats(counts, router_predictions(counts));
}

bool record_transition(WorkingRouter& table, int32_t row, int32_t column) {
  auto& counts = table[row];
  // The row is summed before the count is stored: read back right after the
  // narrow store, the wide loads of the sum would wait for it.
  int32_t sum = 1;
  for (const int32_t count : counts) sum = wrapping_add(sum, count);
  counts[column] = wrapping_add(counts[column], 1);
  if (sum <= halving_threshold) return false;
  for (int32_t& count : counts) {
    const int32_t half = count / 2;
    count = half < 1 ? 1 : half;
  }
  return true;
}

}  // namespace quibra
