// Searches long texts for coding faults: texts of shuffled corpus lines, each
// compressed, checked for a round trip and reported on.
//
//   fault_search [texts] [megabytes-per-text] [first-seed] [corpus-dir]
//
// Defaults: 128 texts of 16 MiB (2 GiB), seeds from 1, the corpus in
// $QUIBRA_CORPUS, else shared/corpus beside the repository. Text k takes
// every line of the corpus (line ends kept) in an order shuffled by seed
// first-seed + k, again and again with new shuffles, until it holds the size
// asked for. Prints one line per text and the totals: refusals (compress
// threw), mismatches (the text did not come back) and cured texts (those that
// no start state coded until a group was re-coded in its other form).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "level1/codec.h"
#include "level1/compressor.h"
#include "corpus_dir.h"
#include "shuffled_lines.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
  const int texts = argc > 1 ? std::atoi(argv[1]) : 128;
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 16.0;
  const uint64_t first_seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const std::filesystem::path corpus = argc > 4 ? std::filesystem::path(argv[4]) : quibra::test::corpus_dir();
  const auto size = static_cast<size_t>(megabytes * 1024 * 1024);

  const std::string all = quibra::test::corpus_text(corpus);
  if (all.empty()) {
    std::fprintf(stderr, "no corpus texts in %s\n", corpus.c_str());
    return 1;
  }
  const std::vector<std::string_view> lines = quibra::test::lines_of(all);
  const quibra::Engine& engine = quibra::builtin_engine();

  int refusals = 0, mismatches = 0, cured = 0;
  double bytes = 0;
  for (int k = 0; k < texts; ++k) {
    const uint64_t seed = first_seed + static_cast<uint64_t>(k);
    const std::string text = quibra::test::shuffled_text(lines, seed, size);
    bytes += static_cast<double>(text.size());
    quibra::CodingReport report;
    const char* outcome = "ok";
    try {
      const std::vector<uint8_t> stream = quibra::compress_reporting(text, engine, report);
      if (quibra::decompress(stream, engine) != text) {
        ++mismatches;
        outcome = "MISMATCH";
      } else if (report.recodings > 0) {
        ++cured;
        outcome = "cured";
      }
    } catch (const std::exception& e) {
      ++refusals;
      outcome = "REFUSED";
      std::printf("seed %llu: %s\n", static_cast<unsigned long long>(seed), e.what());
    }
    std::printf("seed %llu: %zu bytes, %s (recodings %zu)\n", static_cast<unsigned long long>(seed), text.size(),
                outcome, report.recodings);
    std::fflush(stdout);
  }
  std::printf("%d texts, %.3f GB: refusals %d, mismatches %d, cured %d\n", texts, bytes / 1e9, refusals,
              mismatches, cured);
  return refusals + mismatches == 0 ? 0 : 1;
}
