// Times build_lexicon on the built-in word list (the engine's empty path).
// Prints the fastest and the median of several runs, in milliseconds, as wall
// time and as the thread's CPU time (steadier on a busy machine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "bench_util.h"
#include "lexicon/lexicon.h"

int main() {
  constexpr int kRuns = 30;
  std::ostringstream discarded;  // the diagnostic lines of every run
  std::streambuf* const saved = std::cerr.rdbuf(discarded.rdbuf());
  std::vector<double> ms, cpu;
  size_t slots = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench::cpu_seconds();
    const quibra::Lexicon lexicon = quibra::build_lexicon("").lexicon;
    cpu.push_back((bench::cpu_seconds() - cpu_start) * 1e3);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    slots = lexicon.tokens.size();
  }
  std::cerr.rdbuf(saved);
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("build_lexicon(built-in list, %zu slots), %d runs: wall min %.2f ms, median %.2f ms; "
              "CPU min %.2f ms, median %.2f ms\n",
              slots, kRuns, ms.front(), ms[ms.size() / 2], cpu.front(), cpu[cpu.size() / 2]);
}
