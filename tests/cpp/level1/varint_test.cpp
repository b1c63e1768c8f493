#include "common/varint.h"

#include <gtest/gtest.h>

#include "codec_fixture.h"

namespace quibra {
namespace {

using testing::bytes_of;

TEST(CodecVarint, WritesShortestForm) {
  const struct {
    uint64_t value;
    const char* bytes;
  } cases[] = {
      {0, "00"},
      {1, "01"},
      {127, "7F"},
      {128, "80 01"},
      {300, "AC 02"},
      {16384, "80 80 01"},
      {0xFFFFFFFFFFFFFFFFull, "FF FF FF FF FF FF FF FF FF 01"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    write_varint(out, c.value);
    EXPECT_EQ(out, bytes_of(c.bytes)) << c.value;
    size_t position = 0;
    EXPECT_EQ(read_varint(out, position), c.value);
    EXPECT_EQ(position, out.size());
  }
}

TEST(CodecVarint, ReadsCutOffAndMissingValues) {
  const struct {
    const char* bytes;
    size_t start;
    uint64_t value;
    size_t end;
  } cases[] = {
      {"", 0, 0, 0},             // at the end: 0, nothing consumed
      {"05", 1, 0, 1},           // past the last byte
      {"80", 0, 0, 1},           // cut off with bit 7 set: value so far
      {"AC", 0, 0x2C, 1},        // cut off after one group
      {"AC 02 07", 0, 300, 2},   // stops after the first byte without bit 7
      // Eleven bytes: the eleventh group's shift wraps to 70 mod 64 = 6.
      {"80 80 80 80 80 80 80 80 80 80 01", 0, uint64_t{1} << 6, 11},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> in = bytes_of(c.bytes);
    size_t position = c.start;
    EXPECT_EQ(read_varint(in, position), c.value) << c.bytes;
    EXPECT_EQ(position, c.end) << c.bytes;
  }
}

}  // namespace
}  // namespace quibra
