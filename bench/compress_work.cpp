// A fixed amount of level-1 compression, for `perf stat` and `perf record`:
// the same work on every run, so that instruction counts of two builds compare
// directly (timed benchmarks stop after a time budget instead).
//
//   compress_work short|long PASSES [corpus-dir]
//
// short: PASSES passes over the corpus paragraphs of 60 bytes or more, cut to
// 140 bytes, each compressed alone; long: PASSES compressions of the corpus's
// concatenation. Prints the calls made, the bytes compressed and out, and the
// processor time.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "corpus_dir.h"
#include "engine/engine.h"
#include "level1/codec.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: compress_work short|long PASSES [corpus-dir]\n");
    return 2;
  }
  const bool short_texts = std::string_view(argv[1]) == "short";
  const long passes = std::atol(argv[2]);
  const std::filesystem::path corpus = argc > 3 ? std::filesystem::path(argv[3]) : quibra::test::corpus_dir();
  const quibra::Engine& engine = quibra::builtin_engine();

  std::string all;
  for (const auto& path : bench::corpus_files(corpus)) all += bench::read_file(path);
  std::vector<std::string> texts;
  if (short_texts) {
    for (size_t p = 0; p < all.size();) {
      size_t end = all.find("\n\n", p);
      if (end == std::string::npos) end = all.size();
      const std::string_view paragraph = std::string_view(all).substr(p, end - p);
      if (paragraph.size() >= 60) texts.emplace_back(paragraph.substr(0, 140));
      p = end + 2;
    }
  } else {
    texts.push_back(all);
  }

  size_t calls = 0, in = 0, out = 0;
  const double start = bench::cpu_seconds();
  for (long pass = 0; pass < passes; ++pass) {
    for (const std::string& t : texts) {
      out += quibra::compress(t, engine).size();
      in += t.size();
      ++calls;
    }
  }
  const double seconds = bench::cpu_seconds() - start;
  std::printf("calls %zu bytes %zu -> %zu seconds %.3f (%.0f calls/s, %.2f MB/s)\n", calls, in, out, seconds,
              calls / seconds, in / seconds / 1e6);
}
