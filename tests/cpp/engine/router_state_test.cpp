/*
 * Pins down how router text becomes a table of integer rows, where that text comes from, and which
 * tables are accepted. A table built by hand from a few exceptions is the reference: the embedded
 * text must equal its printed form and parse back to it. Parsing is lenient and loading does not
 * check the shape, so short or ragged tables pass both; only the separate shape check insists on
 * 32 rows of 32.
 */
#include "engine/router_state.h"

#include "temp_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>

namespace quibra {
namespace {

using Rows = RouterTable;

// The built-in table written out from its description: all ones but fifteen
// counts.
Rows builtin_table() {
  Rows table(32, std::vector<int32_t>(32, 1));
  // Row and column are not interchangeable: row 0, column 2 holds 9, while row 2, column 0 holds
  // 8.
  const struct { int row, column, value; } favoured[] = {
      {0, 0, 16}, {0, 2, 9},   {0, 4, 3},   {0, 16, 4},  {0, 31, 3},
      {1, 0, 4},  {2, 0, 8},   {2, 31, 3},  {4, 0, 4},   {15, 16, 2},
      {16, 0, 2}, {16, 2, 2},  {16, 4, 2},  {16, 15, 2}, {31, 1, 4}};
  for (const auto& f : favoured) table[f.row][f.column] = f.value;
  return table;
}

// Separators go before every element but the first, so {{1, 2}, {3}} becomes "[[1, 2], [3]]". The
// spacing matters because the result is compared with the embedded text character by character.
std::string as_text(const Rows& table) {
  std::string text = "[";
  for (size_t r = 0; r < table.size(); ++r) {
    text += r ? ", [" : "[";
    for (size_t c = 0; c < table[r].size(); ++c) {
      text += (c ? ", " : "") + std::to_string(table[r][c]);
    }
    text += "]";
  }
  return text + "]";
}

TEST(RouterState, BuiltinTextIsTheTableOnOneLine) {
  EXPECT_EQ(builtin_router_state, as_text(builtin_table()));
}

TEST(RouterState, BuiltinTextParsesToTheTable) {
  EXPECT_EQ(parse_router_state(builtin_router_state), builtin_table());
}

// When out_of_range is set, rows is ignored and the parse must throw instead.
struct ParseCase {
  const char* name;
  std::string text;
  Rows rows;
  bool out_of_range = false;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in place
// of a dump of the object's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class RouterStateParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RouterStateParse, GivesTheRows) {
  const ParseCase& c = GetParam();
  if (!c.out_of_range) {
    EXPECT_EQ(parse_router_state(c.text), c.rows);
    return;
  }
  // The message is compared as well as the type, so an out_of_range with other wording fails. An
  // exception of another type leaves the handler and fails the test too.
  try {
    parse_router_state(c.text);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi argument out of range");
  }
}

// In "[1] 2 [3]" the first ']' stores {1}, the 2 is then gathered with no list open, the next '['
// keeps it, and the last ']' stores {2, 3}. In "[1-2]" the minus ends the 1 and starts -2. The
// literal with high bytes is split before its 2, since a hex escape would otherwise take that
// digit in.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterStateParse,
    ::testing::Values(
        // Extra nesting is flattened; later ']' find an empty row and do nothing.
        ParseCase{"nested", "[[[1, 2]]]", {{1, 2}}},
        // A '[' inside an open list drops the numbers before it ...
        ParseCase{"bracket_drops_open_numbers", "[1, 2, [3]]", {{3}}},
        // ... but not after a row was closed.
        ParseCase{"bracket_after_close_keeps_numbers", "[1] 2 [3]", {{1}, {2, 3}}},
        ParseCase{"no_opening_bracket", "1, 2]", {{1, 2}}},
        ParseCase{"numbers_after_last_row_dropped", "[1, 2], 3", {{1, 2}}},
        ParseCase{"unclosed_row_dropped", "[1, 2", {}},
        ParseCase{"empty_list", "[]", {}},
        ParseCase{"no_empty_rows", "[[1],[],[2]]", {{1}, {2}}},
        ParseCase{"nothing_to_parse", "rows: none", {}},
        ParseCase{"empty_text", "", {}},
        ParseCase{"lone_minus", "[-, 5]", {{5}}},
        ParseCase{"double_minus", "[--5]", {{-5}}},
        ParseCase{"minus_inside", "[1-2]", {{1, -2}}},
        ParseCase{"plus_skipped", "[+5]", {{5}}},
        ParseCase{"full_stop_splits", "[1.5]", {{1, 5}}},
        ParseCase{"leading_zeros", "[007, -0]", {{7, 0}}},
        ParseCase{"high_bytes_skipped", "[1\xC3\xA9" "2\x80]", {{1, 2}}},
        ParseCase{"long_zero_run", "[00000000000000000000042]", {{42}}},
        ParseCase{"int32_min", "[-2147483648]", {{INT32_MIN}}},
        ParseCase{"int32_max", "[2147483647]", {{INT32_MAX}}},
        ParseCase{"above_int32_max", "[2147483648]", {}, true},
        ParseCase{"below_int32_min", "[-2147483649]", {}, true},
        ParseCase{"far_above", "[1, 99999999999999999999999]", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RouterStateLoad, MissingFileUsesBuiltinText) {
  for (const std::string path : {"", "/nonexistent/router state.txt"}) {
    const LoadedRouter loaded = load_router_state(path);
    EXPECT_TRUE(loaded.builtin) << path;
    EXPECT_EQ(loaded.table, builtin_table()) << path;
  }
}

TEST(RouterStateLoad, ReadsAFile) {
  const test::TempFile file("router_state_test.txt");
  // An existing but empty file counts as read: it gives a table without rows, not the built-in
  // one. The second write must replace the first text for this to hold.
  for (const std::string text : {"[[1, 2], [3]]\n", ""}) {
    file.write(text);
    const LoadedRouter loaded = load_router_state(file.path());
    EXPECT_FALSE(loaded.builtin);
    EXPECT_EQ(loaded.table, parse_router_state(text));
  }
}

struct ShapeCase {
  const char* name;
  Rows table;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class RouterStateShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RouterStateShape, RejectsAllButThirtyTwoByThirtyTwo) {
  EXPECT_THROW(check_router_shape(GetParam().table), std::runtime_error);
}

// Changes one row and leaves the others at 32, padding with 1 when it grows. Shortening row 31 and
// lengthening row 0 shows that a check of a single row would not be enough.
Rows with_row_length(size_t row, size_t length) {
  Rows table = builtin_table();
  table[row].resize(length, 1);
  return table;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterStateShape,
    ::testing::Values(ShapeCase{"no_rows", {}},
                      ShapeCase{"31_rows", Rows(31, std::vector<int32_t>(32, 1))},
                      ShapeCase{"33_rows", Rows(33, std::vector<int32_t>(32, 1))},
                      ShapeCase{"short_last_row", with_row_length(31, 31)},
                      ShapeCase{"long_first_row", with_row_length(0, 33)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RouterStateShape, AcceptsTheBuiltinTable) {
  EXPECT_NO_THROW(check_router_shape(parse_router_state(builtin_router_state)));
}

}  // namespace
}  // namespace quibra
