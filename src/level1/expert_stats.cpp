#include "level1/expert_stats.h"

#include <algorithm>

namespace quibra {

namespace {
constexpr int32_t halving_threshold = 128;

// Counts are signed 32-bit and a table read from a file may hold any of them:
// add with wrap-around rather than overflow.
int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

ExpertStats start_expert_stats(const RouterTable& router) { return start_expert_stats(router_counts(router)); }

int32_t predict_expert(const WorkingRouter& table, int32_t previous_expert) {
  const auto& row = table[previous_expert];
  // The maximum first, in a pass the compiler turns into vector code; then the
  // first column holding it, which is the column a running strict comparison
  // would keep.
  int32_t most = row[0];
  for (const int32_t count : row) most = std::max(most, count);
  if (row[previous_expert] == most) return previous_expert;
  int32_t best = 0;
  while (row[best] != most) ++best;
  return best;
}

void record_transition(WorkingRouter& table, int32_t row, int32_t column) {
  auto& counts = table[row];
  // The row is summed before the count is stored: read back right after the
  // narrow store, the wide loads of the sum would wait for it.
  int32_t sum = 1;
  for (const int32_t count : counts) sum = wrapping_add(sum, count);
  counts[column] = wrapping_add(counts[column], 1);
  if (sum <= halving_threshold) return;
  for (int32_t& count : counts) {
    const int32_t half = count / 2;
    count = half < 1 ? 1 : half;
  }
}

}  // namespace quibra
