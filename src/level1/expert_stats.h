#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/router_state.h"

namespace quibra {

// A call's private copy of the router table, flat so a row is one cache-friendly pass.
using WorkingRouter = RouterCounts;

// A row whose prediction is to be worked out again from its counts.
inline constexpr int32_t prediction_unknown = -1;

// The expert side state both directions keep in step.
struct ExpertStats {
  WorkingRouter table;
  RouterSums sums;  // router_sums(table), kept current by record_transition
  int32_t previous_expert = 0;
  // By row: predict_expert(table, row), or prediction_unknown. Every record
  // asks for a prediction, and one transition changes its row's prediction
  // only in ways the new count tells (observe_expert), so rows are not
  // scanned per record: a call starts from the engine's predictions and
  // scans a row again only after a halving or a count's wrap-around.
  RouterPredictions predictions;
};

// Copies the engine's table (checked to be 32 by 32) with previous expert 0.
ExpertStats start_expert_stats(const RouterTable& router);
// The same from the engine's flat copy, its sums and its predictions
// (Engine::router_counts, router_sums and router_predictions), which a call
// copies in one go instead of checking and copying the table row by row.
inline ExpertStats start_expert_stats(const RouterCounts& counts, const RouterSums& sums,
                                      const RouterPredictions& predictions) {
  return {counts, sums, 0, predictions};
}

// predict_expert(stats.table, stats.previous_expert).
inline int32_t predicted_expert(ExpertStats& stats) {
  int32_t& prediction = stats.predictions[stats.previous_expert];
  if (prediction == prediction_unknown) prediction = predict_expert(stats.table, stats.previous_expert);
  return prediction;
}

inline constexpr int32_t halving_threshold = 128;

// Halves every count of the row (entries at least 1 afterwards) and sums it again.
void halve_row(WorkingRouter& table, RouterSums& sums, int32_t row);

// Counts the transition row -> column; a row whose sum passes 128 is halved.
// Tells whether it was. `sums` holds router_sums(table) before and after.
// Inline, since both directions count a transition for every record, copied
// ones included, and a call was a good part of its cost; the rare halving is not.
inline bool record_transition(WorkingRouter& table, RouterSums& sums, int32_t row, int32_t column) {
  // Wrap-around addition is associative, so the kept sum plus one is the sum
  // of the row after the increment, as adding up its counts would give.
  const int32_t sum = wrapping_add(sums[row], 1);
  table[row][column] = wrapping_add(table[row][column], 1);
  sums[row] = sum;
  if (sum <= halving_threshold) return false;
  halve_row(table, sums, row);
  return true;
}

// record_transition from the previous expert, which then becomes `expert`,
// keeping the row's prediction p current. p holds the row's maximum. After
// one count went up by one, with no halving and no wrap-around (either may
// lower the maximum, so the row is scanned again when next asked):
// - p's own count: p holds the maximum alone, and predicts;
// - another count, still below p's: nothing changes;
// - above p's: that column holds the maximum alone;
// - equal to p's: a tie, which the diagonal wins, else the lowest column.
inline void observe_expert(ExpertStats& stats, int32_t expert) {
  const int32_t row = stats.previous_expert;
  const bool halved = record_transition(stats.table, stats.sums, row, expert);
  stats.previous_expert = expert;
  int32_t& p = stats.predictions[row];
  if (p == prediction_unknown) return;
  const int32_t count = stats.table[row][expert];
  if (halved || count == INT32_MIN) {
    p = prediction_unknown;
  } else if (expert == p) {
    return;
  } else if (count > stats.table[row][p]) {
    p = expert;
  } else if (count == stats.table[row][p] && p != row) {
    p = expert == row ? row : std::min(p, expert);
  }
}

}  // namespace quibra
