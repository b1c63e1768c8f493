// Compression speed of compress_text in MB/s on each corpus text and on their
// concatenation, and compress calls per second on short texts: the corpus
// paragraphs (text between blank lines) cut to 60-140 bytes, as a message
// store would hold them. Single thread, processor time, best of several runs.
//
//   bench_codec [corpus-dir] [short]
//
// corpus-dir defaults to ../shared/corpus; the engine is the built-in one.
// With "short", only the short texts are measured (for profiling them).

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "lexicon/lexicon.h"
#include "module/router_state.h"
#include "tokenizer/tokenizer.h"

namespace {

struct Engine {
  quibra::Lexicon lexicon;
  quibra::RouterTable router;
  quibra::KeyFilter filter;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

size_t compress(const Engine& e, std::string_view text) {
  return quibra::compress_text(text, e.lexicon.index, e.filter, e.router, e.lexicon.expert_count,
                               e.lexicon.capacity)
      .size();
}

// Runs `pass` (which compresses `bytes` bytes in `calls` calls) for at least
// `budget` seconds of processor time and prints the fastest pass. Processor
// time: the machine is shared, and waiting for a core says nothing here.
template <typename Pass>
void measure(const char* name, size_t bytes, size_t calls, double budget, Pass pass) {
  double best = 1e30;
  size_t out = 0;
  const double start = cpu_seconds();
  do {
    const double t0 = cpu_seconds();
    out = pass();
    best = std::min(best, cpu_seconds() - t0);
  } while (cpu_seconds() - start < budget);
  std::printf("%-24s %9zu bytes %7zu calls -> %8zu bytes %8.2f MB/s %10.0f calls/s\n", name, bytes,
              calls, out, static_cast<double>(bytes) / best / 1e6, static_cast<double>(calls) / best);
}

// Paragraphs with 60 bytes or more, each cut to at most 140 bytes.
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

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? argv[1] : "../shared/corpus";
  std::ostringstream discarded;  // the loaders' diagnostic lines
  std::streambuf* const saved = std::cerr.rdbuf(discarded.rdbuf());
  Engine e{quibra::build_lexicon(""), quibra::load_router_state(""), {}};
  std::cerr.rdbuf(saved);
  e.filter = quibra::key_filter(e.lexicon.index);

  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() == ".txt") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  const bool short_only = argc > 2 && std::string_view(argv[2]) == "short";
  std::string all;
  for (const auto& path : paths) {
    const std::string text = read_file(path);
    all += text;
    if (short_only) continue;
    measure(path.filename().string().c_str(), text.size(), 1, 1.0, [&] { return compress(e, text); });
  }
  if (!short_only) measure("concatenation", all.size(), 1, 2.0, [&] { return compress(e, all); });

  const std::vector<std::string> messages = short_texts(all);
  size_t message_bytes = 0;
  for (const std::string& m : messages) message_bytes += m.size();
  measure("paragraphs, 60-140 bytes", message_bytes, messages.size(), 2.0, [&] {
    size_t out = 0;
    for (const std::string& m : messages) out += compress(e, m);
    return out;
  });
}
