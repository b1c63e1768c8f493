// Tokenizer throughput in MB/s on each corpus text and on 1 MB of one unbroken
// run of word bytes, where the splitting tries a key at almost every byte.
//
//   bench_tokenizer [corpus-dir] [vocabulary-file]
//
// corpus-dir defaults to ../shared/corpus; without a vocabulary file the
// built-in word list is used.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lexicon/lexicon.h"
#include "tokenizer/tokenizer.h"

namespace {

using quibra::TokenIndex;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string word_run(size_t length) {
  static constexpr std::string_view word_bytes =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
  std::mt19937 rng(1);
  std::uniform_int_distribution<size_t> pick(0, word_bytes.size() - 1);
  std::string run(length, ' ');
  for (char& c : run) c = word_bytes[pick(rng)];
  return run;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Repeats the tokenization for at least half a second of processor time and
// reports the best run. Processor time, not wall time: the build machine is
// shared, and waiting for a core says nothing about the tokenizer.
void measure(const std::string& name, const std::string& text, const TokenIndex& index,
             const quibra::KeyFilter& filter) {
  double best_seconds = 1e30;
  size_t records = 0;
  const double start = cpu_seconds();
  do {
    const double t0 = cpu_seconds();
    records = quibra::tokenize(text, index, filter).records.size();
    best_seconds = std::min(best_seconds, cpu_seconds() - t0);
  } while (cpu_seconds() - start < 0.5);
  std::printf("%-28s %10zu bytes %9zu records %9.1f MB/s\n", name.c_str(), text.size(), records,
              static_cast<double>(text.size()) / best_seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? argv[1] : "../shared/corpus";
  const quibra::Lexicon lexicon = quibra::build_lexicon(argc > 2 ? argv[2] : "");
  // Built once per index; tokenize(text, index) without it pays this on every call.
  const double filter_start = cpu_seconds();
  const quibra::KeyFilter filter = quibra::key_filter(lexicon.index);
  std::printf("%zu keys, longest %zu bytes, key filter built in %.2f ms\n", lexicon.index.size(),
              filter.longest, (cpu_seconds() - filter_start) * 1e3);

  std::vector<std::filesystem::path> texts;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() == ".txt") texts.push_back(entry.path());
  }
  std::sort(texts.begin(), texts.end());
  for (const auto& path : texts) {
    measure(path.filename().string(), read_file(path), lexicon.index, filter);
  }
  measure("1 MB run of word bytes", word_run(1 << 20), lexicon.index, filter);
}
