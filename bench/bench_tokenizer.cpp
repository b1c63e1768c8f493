// Tokenizer throughput in MB/s on each corpus text and on 1 MB of one unbroken
// run of word bytes, where the splitting tries a key at almost every byte.
//
//   bench_tokenizer [corpus-dir] [vocabulary-file]
//
// corpus-dir defaults to $QUIBRA_CORPUS, else shared/corpus beside the repository; without a vocabulary file the
// built-in word list is used.

#include <cstdio>
#include <random>
#include <string>

#include "bench_util.h"
#include "corpus_dir.h"
#include "lexicon/lexicon.h"
#include "tokenizer/tokenizer.h"

namespace {

using quibra::TokenIndex;

std::string word_run(size_t length) {
  static constexpr std::string_view word_bytes =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
  std::mt19937 rng(1);
  std::uniform_int_distribution<size_t> pick(0, word_bytes.size() - 1);
  std::string run(length, ' ');
  for (char& c : run) c = word_bytes[pick(rng)];
  return run;
}

// Tokenizes for at least half a second of processor time; prints the best run.
void measure(const std::string& name, const std::string& text, const TokenIndex& index,
             const quibra::KeyFilter& filter) {
  size_t records = 0;
  const double seconds = bench::best_seconds(0.5, [&] {
    records = quibra::tokenize(text, index, filter).records.size();
  });
  std::printf("%-28s %10zu bytes %9zu records %9.1f MB/s\n", name.c_str(), text.size(), records,
              static_cast<double>(text.size()) / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? std::filesystem::path(argv[1]) : quibra::test::corpus_dir();
  const quibra::Lexicon lexicon = quibra::build_lexicon(argc > 2 ? argv[2] : "").lexicon;
  // Built once per index; tokenize(text, index) without it pays this on every call.
  const double filter_start = bench::cpu_seconds();
  const quibra::KeyFilter filter = quibra::key_filter(lexicon.index);
  std::printf("%zu keys, longest %zu bytes, key filter built in %.2f ms\n", lexicon.index.size(),
              filter.longest, (bench::cpu_seconds() - filter_start) * 1e3);

  for (const auto& path : bench::corpus_files(corpus)) {
    measure(path.filename().string(), bench::read_file(path), lexicon.index, filter);
  }
  measure("1 MB run of word bytes", word_run(1 << 20), lexicon.index, filter);
}
