/*
 * Checks the report that loading an engine leaves about its vocabulary and router sources, the
 * refusal of a misshapen router table, and the single construction of the shared built-in engine.
 * Temporary files serve as sources found on disk, while empty or nonexistent paths lead to the
 * embedded ones. The shared engine must carry the same report as one loaded from two empty paths.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_file.h"

namespace quibra {
namespace {

// The lines the loaders' findings make, for each source either falls back from.
TEST(Engine, LoadReportNamesWhatWasRead) {
  const test::TempFile vocabulary("engine_vocabulary.txt");
  vocabulary.write("zebra\n");  // 57 phrases and affixes + 1: capacity 2
  const test::TempFile router("engine_router.txt");
  router.write(builtin_router_state);
  const std::string builtin_vocabulary_lines =
      "Loaded 63010 unique tokens (including N-Grams).\n"
      "Experts: 32 | Capacity/Exp: 1970\n";
  // Capacity is the token count spread over 32 experts, rounded up: 63010 / 32 gives 1970 and 58 /
  // 32 gives 2. A router table read from disk adds no line.
  const struct {
    std::string vocabulary_path, router_path, report;
  } cases[] = {
      {"", "",
       "'' not found on disk. Loading embedded vocabulary chunks from binary...\n" +
           builtin_vocabulary_lines +
           "[WARN] Router state '' not found on disk. Loading embedded router state from memory.\n"},
      {"/nonexistent/vocab 'x'.txt", "/nonexistent/router state.txt",
       "'/nonexistent/vocab 'x'.txt' not found on disk. Loading embedded vocabulary chunks from "
       "binary...\n" +
           builtin_vocabulary_lines +
           "[WARN] Router state '/nonexistent/router state.txt' not found on disk. Loading embedded "
           "router state from memory.\n"},
      {vocabulary.path(), router.path(),
       "Loaded 58 unique tokens (including N-Grams).\nExperts: 32 | Capacity/Exp: 2\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_engine(c.vocabulary_path, c.router_path).load_report, c.report) << c.vocabulary_path;
  }
}

TEST(Engine, RefusesARouterTableOfAnotherShape) {
  const test::TempFile router("engine_router.txt");
  router.write("[[1, 2], [3, 4]]");
  EXPECT_THROW(load_engine("", router.path()), std::runtime_error);
}

TEST(Engine, BuiltinEngineIsBuiltOnceForConcurrentFirstCalls) {
  std::vector<const Engine*> seen(4, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes its own element and the vector never grows, so the captured references stay
  // valid.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &builtin_engine(); });
  for (auto& t : threads) t.join();
  for (const Engine* e : seen) EXPECT_EQ(e, seen[0]);
  // 32 experts times a capacity of 1970, which is 30 above the 63010 unique tokens reported.
  EXPECT_EQ(seen[0]->lexicon.tokens.size(), 63040u);
  EXPECT_EQ(seen[0]->load_report, load_engine("", "").load_report);
}

}  // namespace
}  // namespace quibra
