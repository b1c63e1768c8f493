// Times build_lexicon on the built-in word list (the engine's empty path).
// Prints the fastest and the median of several runs, in milliseconds, as wall
// time and as the thread's CPU time (steadier on a busy machine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <vector>

#include "lexicon/lexicon.h"

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main() {
  constexpr int kRuns = 30;
  std::ostringstream discarded;  // the diagnostic lines of every run
  std::streambuf* const saved = std::cerr.rdbuf(discarded.rdbuf());
  std::vector<double> ms, cpu;
  size_t slots = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_ms();
    const quibra::Lexicon lexicon = quibra::build_lexicon("");
    cpu.push_back(cpu_ms() - cpu_start);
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
