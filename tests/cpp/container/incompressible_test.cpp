// Which blocks are stored without being compressed: only near-uniform bytes
// without a repeat of 32 bytes, so that no block a level could make smaller
// skips compressing.
#include "container/incompressible.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quibra::container {
namespace {

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string english_like(size_t size) {
  const std::string words[] = {"the ", "cat ", "sat ", "on ", "a ", "mat ", "while ", "Alice ", "said.\n"};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) text += words[random() % 9];
  return text;
}

// `text` with `length` bytes from `from` copied to `to` a byte at a time, as
// an LZ decoder copies, so that a copy overlapping its source repeats it.
std::string with_repeat(std::string text, size_t from, size_t to, size_t length) {
  for (size_t k = 0; k < length; ++k) text[to + k] = text[from + k];
  return text;
}

struct Case {
  const char* name;
  std::string text;
  bool incompressible;
};

class LooksIncompressible : public ::testing::TestWithParam<Case> {};

TEST_P(LooksIncompressible, Decides) {
  EXPECT_EQ(looks_incompressible(GetParam().text), GetParam().incompressible) << GetParam().name;
}

const size_t mib = 1u << 20;

INSTANTIATE_TEST_SUITE_P(
    Blocks, LooksIncompressible,
    ::testing::Values(
        Case{"random_4_MiB", random_bytes(4 * mib, 1), true},
        Case{"random_1_MiB", random_bytes(mib, 2), true},
        // Too few bytes for the entropy to read high: compressed, then stored.
        Case{"random_4_KiB", random_bytes(4096, 3), false},
        Case{"english", english_like(4 * mib), false},
        Case{"random_twice", random_bytes(2 * mib, 4).substr(0, mib) + random_bytes(2 * mib, 4).substr(0, mib),
             false},
        // One repeat of 32 bytes, at every alignment of the first occurrence
        // against the table's 16-byte windows.
        Case{"repeat_of_32_aligned", with_repeat(random_bytes(mib, 5), 4096, 900000, 32), false},
        Case{"repeat_of_32_off_by_1", with_repeat(random_bytes(mib, 5), 4097, 900000, 32), false},
        Case{"repeat_of_32_off_by_15", with_repeat(random_bytes(mib, 5), 4111, 900003, 32), false},
        Case{"repeat_before_its_source", with_repeat(random_bytes(mib, 6), 900001, 17, 32), false},
        Case{"repeat_overlapping_its_source", with_repeat(random_bytes(mib, 7), 5000, 5008, 40), false},
        // Uniform bytes without repeats, but each one is the one before plus
        // 1 to 8: order 1 gives it away.
        Case{"random_walk", [] {
               std::mt19937 random(8);
               std::string text(2 * mib, '\0');
               for (size_t i = 1; i < text.size(); ++i) text[i] = static_cast<char>(text[i - 1] + 1 + random() % 8);
               return text;
             }(),
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibra::container
