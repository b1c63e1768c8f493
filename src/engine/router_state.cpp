/*
 * Turns bracketed text into the starting transition counts and derives from them the tables a
 * codec call begins with. Text comes from a file or, when that cannot be opened, from the built-in
 * string, and is parsed leniently into rows of any number and length. The shape is checked only
 * when router_counts flattens the rows, so a malformed file loads without complaint and fails
 * there. The sums and predictions are computed from the flat counts and hold only as long as those
 * counts stay the same.
 */
#include "engine/router_state.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quibra {
namespace {

// A plain range test also works for bytes above 127, which are negative where char is signed and
// which std::isdigit must not be given.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// One row per line: the starting transition counts, mostly 1, with a few
// transitions (into expert 0, 2, 4, 16, 31, ...) favoured from the start.
const std::string_view builtin_router_state =
    "[[16, 1, 9, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3], "
    "[4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "
    "[1, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]]";

// Numbers gather in `row` until a ']' turns them into a finished row. In "[[1, 2], [3]]" the
// second '[' clears an empty list, the first two ']' push {1, 2} and {3}, and the last ']' finds
// nothing to push. Numbers with no ']' after them are dropped.
RouterTable parse_router_state(std::string_view text) {
  RouterTable rows;
  std::vector<int32_t> row;
  bool open = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '[') {
      // A '[' inside an open list drops the numbers gathered so far.
      if (open) row.clear();
      open = true;
      ++i;
    } else if (c == ']') {
      // An empty list adds no row, which is also what lets the outer closing bracket pass without
      // leaving an empty row at the end.
      if (!row.empty()) {
        rows.push_back(row);
        row.clear();
        open = false;
      }
      // A '-' counts as a sign only directly before a digit; elsewhere it is skipped like any
      // other byte.
      ++i;
    } else if (is_digit(c) || (c == '-' && i + 1 < text.size() && is_digit(text[i + 1]))) {
      const bool negative = c == '-';
      size_t j = negative ? i + 1 : i;
      // Accumulates in 64 bits, stopping to grow once past the 32-bit range,
      // so digit runs of any length are safe.
      int64_t magnitude = 0;
      for (; j < text.size() && is_digit(text[j]); ++j) {
        // The last step taken starts from at most 2^31, so the result is at most 21474836489, far
        // inside 64 bits. Once growth stops the magnitude is above 2^31, which the range test
        // rejects with either sign.
        if (magnitude <= int64_t{1} << 31) magnitude = magnitude * 10 + (text[j] - '0');
      }
      const int64_t value = negative ? -magnitude : magnitude;
      // The sign is applied before this test, so -2147483648 passes while 2147483648 throws.
      if (value < INT32_MIN || value > INT32_MAX) {
        throw std::out_of_range("stoi argument out of range");
      }
      row.push_back(static_cast<int32_t>(value));
      i = j;
    } else {
      ++i;
    }
  }
  return rows;
}

// Only a failure to open selects the built-in text. A file that opens but is empty gives a table
// of no rows, with `builtin` false.
LoadedRouter load_router_state(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (file) {
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return {parse_router_state(text), false};
  }
  return {parse_router_state(builtin_router_state), true};
}

void check_router_shape(const RouterTable& table) {
  if (table.size() != static_cast<size_t>(expert_count)) {
    throw std::runtime_error("router state has " + std::to_string(table.size()) +
                             " rows; the codec needs 32 rows of 32 counts");
  }
  for (size_t r = 0; r < table.size(); ++r) {
    if (table[r].size() != static_cast<size_t>(expert_count)) {
      throw std::runtime_error("router state row " + std::to_string(r) + " has " +
                               std::to_string(table[r].size()) +
                               " counts; the codec needs 32 rows of 32 counts");
    }
  }
}

// The check has to come before the copy: std::copy takes its length from the source row, so a
// longer row would write past the fixed array, and a shorter one would leave counts unset.
RouterCounts router_counts(const RouterTable& table) {
  check_router_shape(table);
  RouterCounts counts;
  for (size_t r = 0; r < counts.size(); ++r) std::copy(table[r].begin(), table[r].end(), counts[r].begin());
  return counts;
}

// `previous_expert` indexes the table unchecked and must be from 0 to expert_count - 1. In the
// built-in table row 3 is all ones, so the diagonal wins and 3 is returned; row 2 has 8 in column
// 0 against 1 on its diagonal, so 0 is returned.
int32_t predict_expert(const RouterCounts& table, int32_t previous_expert) {
  const auto& row = table[previous_expert];
  // The maximum first, in a pass the compiler turns into vector code; then the
  // first column holding it, which is the column a running strict comparison
  // would keep.
  int32_t most = row[0];
  for (const int32_t count : row) most = std::max(most, count);
  if (row[previous_expert] == most) return previous_expert;
  // The search needs no bound, because `most` was taken from this same row.
  int32_t best = 0;
  while (row[best] != most) ++best;
  return best;
}

// Wrapped addition gives the same sum in any order, so a sum adjusted with wrapping_add as counts
// change still equals a fresh one. Row 0 of the built-in table adds up to 62.
int32_t row_sum(const std::array<int32_t, expert_count>& row) {
  int32_t sum = 0;
  for (const int32_t count : row) sum = wrapping_add(sum, count);
  return sum;
}

RouterSums router_sums(const RouterCounts& table) {
  RouterSums sums;
  for (size_t row = 0; row < sums.size(); ++row) sums[row] = row_sum(table[row]);
  return sums;
}

RouterPredictions router_predictions(const RouterCounts& table) {
  RouterPredictions predictions;
  for (int32_t row = 0; row < expert_count; ++row) predictions[row] = predict_expert(table, row);
  return predictions;
}

}  // namespace quibra
