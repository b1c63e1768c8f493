// Times the two ways to a lexicon: the built-in one, laid out when the library
// was built (the engine's empty path), and one built at run time from a word
// list of the same size (as from a vocabulary file: the built-in entries, one
// a line). Prints the fastest and the median of several runs, in milliseconds,
// as wall time and as the thread's CPU time (steadier on a busy machine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "lexicon/lexicon.h"

namespace {

template <typename Build>
void time_runs(const char* name, Build build) {
  constexpr int kRuns = 30;
  std::vector<double> ms, cpu;
  size_t slots = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench::cpu_seconds();
    const quibra::BuiltLexicon built = build();
    cpu.push_back((bench::cpu_seconds() - cpu_start) * 1e3);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    slots = built.lexicon.tokens.size();
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("%s (%zu slots), %d runs: wall min %.2f ms, median %.2f ms; CPU min %.2f ms, median %.2f ms\n",
              name, slots, kRuns, ms.front(), ms[ms.size() / 2], cpu.front(), cpu[cpu.size() / 2]);
}

}  // namespace

int main() {
  const quibra::BuiltLexicon builtin = quibra::builtin_lexicon();
  std::string list;
  for (int32_t t = 0; t < builtin.unique_tokens; ++t) {
    list += builtin.lexicon.tokens[static_cast<size_t>(t)];
    list += '\n';
  }
  time_runs("built-in lexicon, laid out at build time", [] { return quibra::builtin_lexicon(); });
  time_runs("lexicon_from_list, the same entries", [&] { return quibra::lexicon_from_list(list); });
}
