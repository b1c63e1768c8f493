#include "level1/long_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quibra {
namespace {

// (text length, separator length) of each record.
using Shape = std::vector<std::pair<size_t, size_t>>;

Shape shape_of(const std::vector<TokenRecord>& records) {
  Shape shape;
  for (const TokenRecord& r : records) shape.emplace_back(r.text.size(), r.separator.size());
  return shape;
}

TEST(CodecLongRecords, SplitsTextsAndSeparatorsPast32767Bytes) {
  const std::string text(70000, '-');
  const std::string spaces(70000, ' ');
  const struct {
    size_t text;
    size_t separator;
    Shape split;
  } cases[] = {
      {32767, 32767, {{32767, 32767}}},  // at the limit: unchanged
      {32768, 1, {{32767, 0}, {1, 1}}},
      {70000, 2, {{32767, 0}, {32767, 0}, {4466, 2}}},
      {3, 32768, {{3, 0}, {0, 32767}, {0, 1}}},
      {70000, 70000, {{32767, 0}, {32767, 0}, {4466, 0}, {0, 32767}, {0, 32767}, {0, 4466}}},
  };
  for (const auto& c : cases) {
    // The long record sits between two short ones, which stay as they are.
    const std::vector<TokenRecord> input = {
        {"x", " "}, {std::string_view(text).substr(0, c.text), std::string_view(spaces).substr(0, c.separator)}, {"y", ""}};
    std::vector<TokenRecord> records;
    for (const TokenRecord& r : input) split_long_record(r, records);
    Shape expected = {{1, 1}};
    expected.insert(expected.end(), c.split.begin(), c.split.end());
    expected.emplace_back(1, 0);
    EXPECT_EQ(shape_of(records), expected) << c.text << " " << c.separator;
    // The pieces are consecutive slices: joined they give the original bytes.
    std::string joined;
    for (const TokenRecord& r : records) joined.append(r.text).append(r.separator);
    EXPECT_EQ(joined, "x " + text.substr(0, c.text) + spaces.substr(0, c.separator) + "y");
  }
}

}  // namespace
}  // namespace quibra
