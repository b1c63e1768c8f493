#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/experts.h"

namespace quibra {

// Expert-to-expert transition counts: row = previous expert, column = next.
using RouterTable = std::vector<std::vector<int32_t>>;

// The same counts in one flat block of the shape the codec needs, which a
// call copies in one go.
using RouterCounts = std::array<std::array<int32_t, expert_count>, expert_count>;

// Each row's counts added up with wrap-around (a table read from a file may
// hold any signed 32-bit counts), by row: a transition's halving test needs
// its row's sum, which a call keeps current instead of adding up 32 counts
// per record.
using RouterSums = std::array<int32_t, expert_count>;

// a + b with wrap-around rather than overflow.
inline int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The built-in table as text: 32 rows of 32 counts, on one line.
extern const std::string_view builtin_router_state;

// Reads a bracketed list of lists of decimal integers; any other byte is
// skipped. Checks no shape. Throws std::out_of_range("stoi argument out of
// range") for a number outside the signed 32-bit range.
RouterTable parse_router_state(std::string_view text);

struct LoadedRouter {
  RouterTable table;
  bool builtin = false;  // the file could not be opened: the built-in text was read
};

// Parses the file at path, or the built-in text when the file cannot be opened.
LoadedRouter load_router_state(const std::string& path);

// Throws std::runtime_error unless the table is exactly expert_count rows of expert_count counts,
// so that no other shape reaches the codec.
void check_router_shape(const RouterTable& table);

// The table's counts, flat; checked by check_router_shape first.
RouterCounts router_counts(const RouterTable& table);

// The column holding the row's maximum; the diagonal wins every tie, otherwise
// the lowest such column: the expert the codec predicts after previous_expert.
int32_t predict_expert(const RouterCounts& table, int32_t previous_expert);

// The wrap-around sum of one row's counts.
int32_t row_sum(const std::array<int32_t, expert_count>& row);
RouterSums router_sums(const RouterCounts& table);

// predict_expert of every row, by row.
using RouterPredictions = std::array<int32_t, expert_count>;
RouterPredictions router_predictions(const RouterCounts& table);

}  // namespace quibra
