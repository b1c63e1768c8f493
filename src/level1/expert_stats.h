#pragma once
#include <array>
#include <cstdint>

#include "engine/router_state.h"

namespace quibra {

// A call's private copy of the router table, flat so a row is one cache-friendly pass.
using WorkingRouter = RouterCounts;

// The expert side state both directions keep in step.
struct ExpertStats {
  WorkingRouter table;
  int32_t previous_expert = 0;
};

// Copies the engine's table (checked to be 32 by 32) with previous expert 0.
ExpertStats start_expert_stats(const RouterTable& router);
// The same from the engine's flat copy (Engine::router_counts), which a call
// copies in one go instead of checking and copying the table row by row.
inline ExpertStats start_expert_stats(const RouterCounts& counts) { return {counts, 0}; }

// The column holding the row's maximum; the diagonal wins every tie, otherwise
// the lowest such column.
int32_t predict_expert(const WorkingRouter& table, int32_t previous_expert);

// Counts the transition row -> column; a row whose sum passes 128 is halved
// (entries at least 1 afterwards).
void record_transition(WorkingRouter& table, int32_t row, int32_t column);

// record_transition from the previous expert, which then becomes `expert`.
inline void observe_expert(ExpertStats& stats, int32_t expert) {
  record_transition(stats.table, stats.previous_expert, expert);
  stats.previous_expert = expert;
}

}  // namespace quibra
