// Level 2 on each file named on the command line and on their concatenation:
// one line per text with its size, the stream's size, compression and
// decompression processor seconds (one thread, best of `runs`) and the
// process's peak resident memory so far. With --repeat N, only the
// concatenation repeated N times is measured (for the memory on a large
// text). bench_level2.py prints the table.
//
//   bench_level2 runs [--repeat N] file...

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "level2/level2.h"
#include "lexicon/lexicon.h"

namespace {

long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

void measure(const quibra::level2::WordCodes& codes, const std::string& name, const std::string& text, int runs) {
  std::vector<uint8_t> stream;
  std::string back;
  double compress_s = 1e30, decompress_s = 1e30;
  for (int r = 0; r < runs; ++r) {
    double t0 = bench::cpu_seconds();
    stream = quibra::level2::compress(text, codes);
    compress_s = std::min(compress_s, bench::cpu_seconds() - t0);
    t0 = bench::cpu_seconds();
    back = quibra::level2::decompress(stream, codes);
    decompress_s = std::min(decompress_s, bench::cpu_seconds() - t0);
  }
  if (back != text) {
    std::fprintf(stderr, "%s: round trip failed\n", name.c_str());
    std::exit(1);
  }
  std::printf("%s %zu %zu %.4f %.4f %ld\n", name.c_str(), text.size(), stream.size(), compress_s,
              decompress_s, peak_rss_kb());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_level2 runs file...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  int first = 2;
  int repeat = 0;
  if (argc > 4 && std::string(argv[2]) == "--repeat") {
    repeat = std::atoi(argv[3]);
    first = 4;
  }
  const quibra::Lexicon lexicon = quibra::build_lexicon("").lexicon;
  const quibra::level2::WordCodes codes = quibra::level2::word_codes(lexicon);
  std::string all;
  for (int i = first; i < argc; ++i) {
    const std::string text = bench::read_file(argv[i]);
    all += text;
    if (repeat == 0) measure(codes, std::filesystem::path(argv[i]).filename().string(), text, runs);
  }
  if (repeat > 0) {
    std::string large;
    for (int r = 0; r < repeat; ++r) large += all;
    measure(codes, "repeated", large, runs);
  } else if (argc - first > 1) {
    measure(codes, "concatenated", all, runs);
  }
}
