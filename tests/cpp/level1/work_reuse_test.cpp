// A call works in memory that an earlier call, on any thread, left on the
// process's shelf: it must give the same bytes whatever was coded in that
// memory before, and no two calls at once may share it.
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

// The reference streams are made shortest text first, so that a text's
// first call finds only memory that shorter texts filled; the rounds then go
// longest first.
TEST(CodecWorkReuse, CallsAfterLongerTextsGiveTheSameBytes) {
  const Engine& engine = builtin_engine();
  const std::vector<std::string> all = texts();
  std::vector<std::vector<uint8_t>> first(all.size());
  for (size_t k = all.size(); k-- > 0;) first[k] = compress(all[k], engine);
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < all.size(); ++k) {
      EXPECT_EQ(compress(all[k], engine), first[k]) << "text " << k << " round " << round;
      EXPECT_EQ(decompress(first[k], engine), all[k]) << "text " << k << " round " << round;
    }
  }
}

// More threads at once than the shelf keeps memories for, each going through
// the texts from a different one: some calls take shelved memory, some new.
TEST(CodecWorkReuse, ThreadsAtOnceNeverShareMemory) {
  const Engine& engine = builtin_engine();
  const std::vector<std::string> all = texts();
  std::vector<std::vector<uint8_t>> expected;
  for (const std::string& text : all) expected.push_back(compress(text, engine));
  constexpr size_t thread_count = 40;
  std::vector<int> wrong(thread_count, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (size_t step = 0; step < 2 * all.size(); ++step) {
        const size_t k = (t + step) % all.size();
        if (compress(all[k], engine) != expected[k] || decompress(expected[k], engine) != all[k]) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < thread_count; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quibra
