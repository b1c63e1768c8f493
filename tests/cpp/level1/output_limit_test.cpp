// decompress with a cap on the text: exact at the limit, and a stream of a few
// hundred bytes that stands for a gigabyte refused before the memory is taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "level1/codec.h"
#include "codec_fixture.h"

namespace quibra {
namespace {

using testing::PayloadWriter;
using testing::small_engine;

constexpr int32_t longest_literal = 32767;

// One literal of `literal_size` bytes and a space, then repeats that
// double the records `doublings` times: 2^doublings records of it.
std::vector<uint8_t> doubling_stream(int32_t literal_size, int doublings) {
  PayloadWriter w;
  w.literal(std::string(static_cast<size_t>(literal_size), 'a'), SeparatorKind::Space);
  for (int k = 0; k < doublings; ++k) w.repeat(1 << k, 1 << k);
  return w.stream(uint64_t{1} << doublings);
}

TEST(CodecOutputLimit, HoldsExactlyAtTheLimit) {
  const std::vector<uint8_t> stream = doubling_stream(4, 3);  // 8 x "aaaa "
  std::string expected;
  for (int k = 0; k < 8; ++k) expected += "aaaa ";
  ASSERT_EQ(decompress(stream, small_engine()), expected);
  const struct {
    size_t limit;
    bool fits;
  } cases[] = {{40, true}, {1000, true}, {39, false}, {5, false}, {0, false}};
  for (const auto& c : cases) {
    if (c.fits) {
      EXPECT_EQ(decompress(stream, small_engine(), c.limit), expected) << c.limit;
    } else {
      EXPECT_THROW(decompress(stream, small_engine(), c.limit), OutputLimitError) << c.limit;
    }
  }
}

// tests/data/gigabyte.qbs: 2^15 records of a 32767-byte literal and a space,
// 2^30 bytes of text. The Python tests read it; this test keeps it
// the stream built here (QUIBRA_WRITE_TEST_DATA=1 writes it anew).
TEST(CodecOutputLimit, RefusesTheGigabyteStreamWithinTheCap) {
  const std::vector<uint8_t> stream = doubling_stream(longest_literal, 15);
  EXPECT_LT(stream.size(), 1000u);
  const std::string path = QUIBRA_SOURCE_DIR "/tests/data/gigabyte.qbs";
  if (std::getenv("QUIBRA_WRITE_TEST_DATA") != nullptr) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
  }
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(stored, stream);
  EXPECT_THROW(decompress(stream, small_engine(), size_t{1} << 20), OutputLimitError);
}

}  // namespace
}  // namespace quibra
