// Compression and decompression speed in MB/s of text on each corpus text and
// on their concatenation, and calls per second on short texts: the corpus
// paragraphs (text between blank lines) of 60 bytes or more, cut to 140 bytes,
// as a message store would hold them. One thread, best of several runs.
//
//   bench_codec [corpus-dir] [seconds-per-row] [short]
//
// corpus-dir defaults to $QUIBRA_CORPUS, else shared/corpus beside the repository; seconds-per-row (default 1) is the
// processor time each measurement runs for. With "short", only the short texts
// are measured (for profiling them).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "corpus_dir.h"
#include "level1/codec.h"
#include "engine/engine.h"

namespace {

using Stream = std::vector<uint8_t>;

std::vector<std::string> short_texts(const std::string& text) {
  std::vector<std::string> out;
  for (size_t p = 0; p < text.size();) {
    size_t end = text.find("\n\n", p);
    if (end == std::string::npos) end = text.size();
    const std::string_view paragraph = std::string_view(text).substr(p, end - p);
    if (paragraph.size() >= 60) out.emplace_back(paragraph.substr(0, 140));
    p = end + 2;
  }
  return out;
}

// Compresses and decompresses `texts` (each one call), checks the round trip
// and prints one row.
void measure(const quibra::Engine& e, const char* name, const std::vector<std::string>& texts,
             double budget) {
  size_t bytes = 0, packed = 0;
  std::vector<Stream> streams;
  for (const std::string& t : texts) {
    streams.push_back(quibra::compress(t, e));
    if (quibra::decompress(streams.back(), e) != t) {
      std::fprintf(stderr, "%s: round trip failed\n", name);
      std::exit(1);
    }
    bytes += t.size();
    packed += streams.back().size();
  }
  const double c = bench::best_seconds(budget, [&] {
    for (const std::string& t : texts) quibra::compress(t, e);
  });
  const double d = bench::best_seconds(budget, [&] {
    for (const Stream& s : streams) quibra::decompress(s, e);
  });
  const double n = static_cast<double>(texts.size());
  std::printf("%-24s %9zu -> %8zu bytes  compress %7.2f MB/s %9.0f calls/s  "
              "decompress %7.2f MB/s %9.0f calls/s\n",
              name, bytes, packed, static_cast<double>(bytes) / c / 1e6, n / c,
              static_cast<double>(bytes) / d / 1e6, n / d);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? std::filesystem::path(argv[1]) : quibra::test::corpus_dir();
  const double budget = argc > 2 ? std::atof(argv[2]) : 1.0;
  const bool short_only = argc > 3 && std::string_view(argv[3]) == "short";
  const quibra::Engine& e = quibra::builtin_engine();

  std::string all;
  for (const auto& path : bench::corpus_files(corpus)) {
    const std::string text = bench::read_file(path);
    all += text;
    if (!short_only) measure(e, path.filename().string().c_str(), {text}, budget);
  }
  if (!short_only) measure(e, "concatenation", {all}, 2 * budget);
  measure(e, "paragraphs, 60-140 bytes", short_texts(all), 2 * budget);
}
