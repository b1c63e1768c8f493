// What the C++ benchmarks share: reading the corpus and timing by processor
// time. Processor time, not wall time: the build machine is shared, and waiting
// for a core says nothing about the code measured.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The .txt files of `dir`, sorted by name. Without the folder, the program
// ends with one line saying what it needs.
inline std::vector<std::filesystem::path> corpus_files(const std::filesystem::path& dir) {
  if (!std::filesystem::is_directory(dir)) {
    std::fprintf(stderr,
                 "these benchmarks measure on a folder of English .txt files (the Canterbury corpus's "
                 "English texts), not found at %s: give one as first argument or set QUIBRA_CORPUS\n",
                 dir.string().c_str());
    std::exit(1);
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `pass` again and again for at least `budget` seconds of processor time
// and returns the fastest pass's seconds.
template <typename Pass>
double best_seconds(double budget, Pass pass) {
  double best = 1e30;
  const double start = cpu_seconds();
  do {
    const double t0 = cpu_seconds();
    pass();
    best = std::min(best, cpu_seconds() - t0);
  } while (cpu_seconds() - start < budget);
  return best;
}

}  // namespace bench
