// Each thread reuses its work memory from call to call: a call must give the
// same bytes whatever the thread coded before it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "level1/codec.h"
#include "engine/engine.h"

namespace quibra {
namespace {

// Texts of different sizes and shapes, the longer ones first, so that later
// calls find memory that a longer text filled.
std::vector<std::string> texts() {
  std::string varied;
  for (int k = 0; k < 20000; ++k) {
    varied += "Word" + std::to_string(k % 977) + (k % 7 == 0 ? ".\n" : " ") + "the cat sat ";
  }
  return {varied, varied.substr(0, 50000), "The cat sat on the mat.", "zyxxy\n\nqwerty  ", "the the", ""};
}

TEST(CodecWorkReuse, CallsInARowGiveWhatFreshThreadsGive) {
  const Engine& engine = builtin_engine();
  const std::vector<std::string> all = texts();
  std::vector<std::vector<uint8_t>> fresh(all.size());
  std::vector<std::string> fresh_back(all.size());
  for (size_t k = 0; k < all.size(); ++k) {
    std::thread([&] {
      fresh[k] = compress(all[k], engine);
      fresh_back[k] = decompress(fresh[k], engine);
    }).join();
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < all.size(); ++k) {
      EXPECT_EQ(compress(all[k], engine), fresh[k]) << "text " << k << " round " << round;
      EXPECT_EQ(decompress(fresh[k], engine), all[k]) << "text " << k << " round " << round;
      EXPECT_EQ(fresh_back[k], all[k]) << "text " << k;
    }
  }
}

}  // namespace
}  // namespace quibra
