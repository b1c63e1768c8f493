#include "level1/expert_stats.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <stdexcept>
#include <vector>

namespace quibra {
namespace {

TEST(CodecExpertStats, BuiltinTablePredictions) {
  const ExpertStats stats = start_expert_stats(parse_router_state(builtin_router_state));
  EXPECT_EQ(stats.previous_expert, 0);
  const struct {
    int32_t row;
    int32_t predicted;
  } cases[] = {
      {0, 0},    // 16 on the diagonal is the row's maximum
      {3, 3},    // all ones: the diagonal wins the tie
      {15, 16},  // a single 2 off the diagonal
      {31, 1},   // largest entry 4 in column 1
      {16, 0},   // 2 in columns 0, 2, 4 and 15: the lowest column
      {1, 0},
      {2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(predict_expert(stats.table, c.row), c.predicted) << c.row;
}

WorkingRouter table_with_row(int32_t row, std::array<int32_t, expert_count> counts) {
  WorkingRouter table{};
  for (auto& r : table) r.fill(1);
  table[row] = counts;
  return table;
}

std::array<int32_t, expert_count> row_of(int32_t first, int32_t rest) {
  std::array<int32_t, expert_count> row;
  row.fill(rest);
  row[0] = first;
  return row;
}

TEST(CodecExpertStats, RecordTransitionHalvesOnlyPast128) {
  const struct {
    std::array<int32_t, expert_count> before;
    int32_t column;
    std::array<int32_t, expert_count> after;
  } cases[] = {
      // Sum 129 after the increment: halved to 49 and ones.
      {row_of(97, 1), 0, row_of(49, 1)},
      // Sum exactly 128 after the increment: left alone.
      {row_of(96, 1), 0, row_of(97, 1)},
      // A small row: the increment alone.
      {row_of(1, 1), 0, row_of(2, 1)},
  };
  for (const auto& c : cases) {
    WorkingRouter table = table_with_row(5, c.before);
    RouterSums sums = router_sums(table);
    record_transition(table, sums, 5, c.column);
    EXPECT_EQ(table[5], c.after);
    EXPECT_EQ(sums, router_sums(table)) << "the kept sums follow the halving";
    EXPECT_EQ(table[4], row_of(1, 1)) << "only the recorded row changes";
  }
}

TEST(CodecExpertStats, HalvingKeepsEveryEntryAtLeastOne) {
  std::array<int32_t, expert_count> row{};
  row[0] = 0;
  row[1] = 1;
  row[2] = 2;
  row[3] = 3;
  row[4] = -5;
  row[5] = 150;
  WorkingRouter table = table_with_row(7, row);
  RouterSums sums = router_sums(table);
  record_transition(table, sums, 7, 6);
  std::array<int32_t, expert_count> expected;
  expected.fill(1);
  expected[5] = 75;
  EXPECT_EQ(table[7], expected);
}

TEST(CodecExpertStats, ObserveMovesThePreviousExpert) {
  ExpertStats stats = start_expert_stats(parse_router_state(builtin_router_state));
  observe_expert(stats, 1);
  EXPECT_EQ(stats.previous_expert, 1);
  EXPECT_EQ(stats.table[0][1], 2);
  // Row 1 (4 in column 0) still predicts 0 after one more transition 1 -> 0.
  observe_expert(stats, 0);
  EXPECT_EQ(stats.table[1][0], 5);
  EXPECT_EQ(predict_expert(stats.table, 1), 0);
}

// The kept predictions and sums are the table's after any run of transitions: on the
// built-in table, on one of ties everywhere, and on one of extreme counts,
// whose increments wrap around and whose sums wrap past the halving test.
TEST(CodecExpertStats, KeptPredictionsAreTheTablesAfterEveryTransition) {
  RouterTable ties(expert_count, std::vector<int32_t>(expert_count, 3));
  RouterTable extreme(expert_count, std::vector<int32_t>(expert_count));
  std::mt19937 values(5);
  for (auto& row : extreme) {
    for (int32_t& count : row) {
      const uint32_t pick = values() % 4;
      count = pick == 0   ? INT32_MAX
              : pick == 1 ? INT32_MAX - 1
              : pick == 2 ? INT32_MIN
                          : static_cast<int32_t>(values() % 5) - 2;
    }
  }
  std::mt19937 rng(9);
  for (const RouterTable& table : {parse_router_state(builtin_router_state), ties, extreme}) {
    ExpertStats stats = start_expert_stats(table);
    for (int step = 0; step < 20000; ++step) {
      ASSERT_EQ(predicted_expert(stats), predict_expert(stats.table, stats.previous_expert)) << "step " << step;
      ASSERT_EQ(stats.sums, router_sums(stats.table)) << "step " << step;
      // Mostly a few experts, as in text, so rows fill up and halve.
      const uint32_t pick = rng() % 8;
      observe_expert(stats, static_cast<int32_t>(pick < 6 ? rng() % 3 : rng() % expert_count));
    }
  }
}

TEST(CodecExpertStats, RejectsATableOfTheWrongShape) {
  RouterTable small(31, std::vector<int32_t>(32, 1));
  EXPECT_THROW(start_expert_stats(small), std::runtime_error);
}

}  // namespace
}  // namespace quibra
