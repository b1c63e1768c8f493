// Decompression throughput in MB/s of original text on each corpus text and on
// their concatenation, and decompress calls per second on paragraphs of 60-140
// bytes (about 100 on average), one thread.
//
//   bench_decompress [corpus-dir] [seconds-per-row]
//
// corpus-dir defaults to ../shared/corpus; each row runs for at least
// seconds-per-row of processor time (default 0.5) and reports its best run.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "module/engine.h"

namespace {

using Stream = std::vector<uint8_t>;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Stream compress(const quibra::EngineState& e, const std::string& text) {
  return quibra::compress_text(text, e.lexicon.index, e.key_filter, e.router, e.lexicon.expert_count,
                               e.lexicon.capacity);
}

std::string decompress(const quibra::EngineState& e, const Stream& stream) {
  return quibra::decompress_stream(stream, e.lexicon.tokens, e.lexicon.index, e.router,
                                   e.lexicon.expert_count, e.lexicon.capacity);
}

// The text between blank lines (lines of only spaces or tabs count as blank).
std::vector<std::string> paragraphs(const std::string& text) {
  static const std::regex blank_lines("\r?\n(?:[ \t]*\r?\n)+");
  std::vector<std::string> out;
  for (std::sregex_token_iterator it(text.begin(), text.end(), blank_lines, -1), end; it != end; ++it) {
    std::string piece = *it;
    if (piece.find_first_not_of(" \t\r\n\f\v") != std::string::npos) out.push_back(std::move(piece));
  }
  return out;
}

// Decompresses every stream once per run, for at least `budget` seconds of
// processor time, and returns the best run's seconds. Processor time, not wall
// time: the machine is shared, and waiting for a core says nothing about the
// decoder. Checks every result against its text once.
double best_run(const quibra::EngineState& e, const std::vector<Stream>& streams,
                const std::vector<std::string>& texts, double budget) {
  for (size_t i = 0; i < streams.size(); ++i) {
    if (decompress(e, streams[i]) != texts[i]) {
      std::fprintf(stderr, "round trip failed on text %zu\n", i);
      std::exit(1);
    }
  }
  double best = 1e30;
  const double start = cpu_seconds();
  do {
    const double t0 = cpu_seconds();
    for (const Stream& stream : streams) decompress(e, stream);
    best = std::min(best, cpu_seconds() - t0);
  } while (cpu_seconds() - start < budget);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? argv[1] : "../shared/corpus";
  const double budget = argc > 2 ? std::atof(argv[2]) : 0.5;
  const quibra::EngineState& engine = quibra::ensure_engine();

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::vector<std::pair<std::string, std::string>> rows;
  std::string concatenation;
  for (const auto& path : files) {
    rows.emplace_back(path.filename().string(), read_file(path));
    concatenation += rows.back().second;
  }
  rows.emplace_back("concatenation", concatenation);

  for (const auto& [name, text] : rows) {
    const Stream stream = compress(engine, text);
    const double seconds = best_run(engine, {stream}, {text}, budget);
    std::printf("%-16s %9zu bytes -> %8zu %8.1f MB/s decompression\n", name.c_str(), text.size(),
                stream.size(), static_cast<double>(text.size()) / seconds / 1e6);
  }

  std::vector<std::string> messages;
  for (const std::string& p : paragraphs(concatenation)) {
    if (p.size() >= 60 && p.size() <= 140) messages.push_back(p);
  }
  std::vector<Stream> streams;
  size_t bytes = 0;
  for (const std::string& m : messages) {
    streams.push_back(compress(engine, m));
    bytes += m.size();
  }
  const double seconds = best_run(engine, streams, messages, budget);
  std::printf("%zu paragraphs of 60-140 bytes (%.0f bytes on average): %.0f decompress calls/s\n",
              messages.size(), static_cast<double>(bytes) / static_cast<double>(messages.size()),
              static_cast<double>(messages.size()) / seconds);
}
