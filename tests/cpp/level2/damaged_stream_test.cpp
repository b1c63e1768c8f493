#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/varint.h"
#include "level2/level2.h"
#include "level2/word_transform.h"

namespace {

const quibra::level2::WordCodes& codes() { return quibra::level2::builtin_word_codes(); }

const std::string sample =
    "It was the best of times, it was the worst of times, it was the age of wisdom, "
    "it was the age of foolishness, it was the epoch of belief. \x01\x80 Zyzzogeton!\n";

TEST(Level2DamagedStream, EveryTruncationIsRefused) {
  const std::vector<uint8_t> stream = quibra::level2::compress(sample, codes());
  for (size_t n = 0; n < stream.size(); ++n) {
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_THROW(quibra::level2::decompress(cut, codes()), std::runtime_error) << "cut at " << n;
  }
}

TEST(Level2DamagedStream, EveryFlippedByteIsRefused) {
  const std::vector<uint8_t> stream = quibra::level2::compress(sample, codes());
  for (size_t i = 0; i < stream.size(); ++i) {
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> bad = stream;
      bad[i] ^= mask;
      EXPECT_THROW(quibra::level2::decompress(bad, codes()), std::runtime_error)
          << "byte " << i << " mask " << int{mask};
    }
  }
}

TEST(Level2DamagedStream, TrailingBytesAreRefused) {
  for (const std::string& text : {std::string(), sample}) {
    std::vector<uint8_t> stream = quibra::level2::compress(text, codes());
    stream.push_back(0);
    EXPECT_THROW(quibra::level2::decompress(stream, codes()), std::runtime_error) << text.size();
  }
}

// A header may claim any length; the decoder must refuse the impossible ones
// before it allocates for them.
TEST(Level2DamagedStream, ImpossibleLengthsAreRefused) {
  struct Header {
    const char* name;
    uint64_t length;
    uint64_t coded_length;
    size_t body;
  };
  const Header headers[] = {
      {"text beyond the limit", uint64_t{1} << 40, 10, 16},
      {"coded bytes beyond what the body can hold", 100, 1000000, 16},
      {"coded bytes with no body", 10, 10, 0},
      {"huge varints", ~uint64_t{0}, ~uint64_t{0}, 64},
  };
  for (const Header& h : headers) {
    std::vector<uint8_t> stream;
    quibra::write_varint(stream, h.length);
    quibra::write_varint(stream, h.coded_length);
    stream.insert(stream.end(), 4 + h.body, 0x5A);
    EXPECT_THROW(quibra::level2::decompress(stream, codes()), std::runtime_error) << h.name;
  }
}

}  // namespace
