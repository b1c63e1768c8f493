// The short-text codec on a set of messages, each compressed alone: total
// sizes for level 1's one-shot stream, level 2's compact form with the
// built-in prior, and with a dictionary trained two-fold (each half of the
// messages is compressed with the dictionary trained on the other); then one-shot calls per second on the messages of
// 60-140 bytes, each way (processor time: the machine is shared). bench_short.py runs it beside the other
// compressors and prints the table.
//
//   bench_short DICTIONARY_BYTES MESSAGES_FILE
//
// MESSAGES_FILE holds the messages separated by NUL bytes, each led by its
// half ('0' or '1'; the caller splits, so that its peers use the same halves).
// Prints one "key value" line per figure.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "level1/codec.h"
#include "engine/engine.h"
#include "level2/short_codec.h"

namespace {

using quibra::level2::ShortCodec;

double seconds() { return bench::cpu_seconds(); }

// Calls per processor second over `messages`, each way: the fastest pass over
// them in half a second of passes (a pass over a few dozen texts takes a
// millisecond or two, so on a shared machine the best of a few is mostly noise).
void calls(const char* name, const ShortCodec& codec, const std::vector<std::string_view>& messages) {
  std::vector<std::vector<uint8_t>> streams;
  for (std::string_view m : messages) streams.push_back(quibra::level2::compress_short(codec, m));
  const double c = bench::best_seconds(0.5, [&] {
    for (std::string_view m : messages) quibra::level2::compress_short(codec, m);
  });
  const double d = bench::best_seconds(0.5, [&] {
    for (const auto& s : streams) {
      if (quibra::level2::decompress_short(codec, s, UINT64_MAX).empty() && !s.empty()) std::abort();
    }
  });
  std::printf("%s_compress_calls_per_s %.0f\n%s_decompress_calls_per_s %.0f\n", name, messages.size() / c, name,
              messages.size() / d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_short DICTIONARY_BYTES MESSAGES_FILE\n");
    return 2;
  }
  const size_t dictionary_bytes = std::strtoul(argv[1], nullptr, 10);
  std::ifstream in(argv[2], std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string_view> messages;
  std::vector<std::string_view> halves[2];
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    const std::string_view m = std::string_view(all).substr(start + 1, end - start - 1);
    messages.push_back(m);
    halves[all[start] == '1'].push_back(m);
    start = end + 1;
  }
  const quibra::Engine& engine = quibra::builtin_engine();
  // What the first level 2 codec costs once the engine is there: checking the
  // built-in prior where it lies (its pages come in as they are read) and
  // numbering the word codes.
  const double load_start = seconds();
  const ShortCodec plain = quibra::level2::make_short_codec(quibra::level2::builtin_word_codes(), quibra::level2::builtin_short_prior());
  std::printf("prior_load_ms %.2f\nprior_bytes %zu\n", (seconds() - load_start) * 1000,
              quibra::level2::builtin_short_prior().size());

  size_t raw = 0, level1 = 0, level2 = 0;
  for (std::string_view m : messages) {
    raw += m.size();
    level1 += quibra::compress(m, engine).size();
    const auto s = quibra::level2::compress_short(plain, m);
    if (quibra::level2::decompress_short(plain, s, UINT64_MAX) != m) {
      std::fprintf(stderr, "round trip failed\n");
      return 1;
    }
    level2 += s.size();
  }
  size_t dictionary = 0;
  double train_s = 0, load_s = 0;
  ShortCodec trained[2];
  for (int h = 0; h < 2; ++h) {
    double t0 = seconds();
    const auto bytes = quibra::level2::train_dictionary(plain, halves[1 - h], dictionary_bytes);
    train_s += seconds() - t0;
    t0 = seconds();
    trained[h] = quibra::level2::with_dictionary(plain, bytes);
    load_s += seconds() - t0;
    for (std::string_view m : halves[h]) {
      const auto s = quibra::level2::compress_short(trained[h], m);
      if (quibra::level2::decompress_short(trained[h], s, UINT64_MAX) != m) {
        std::fprintf(stderr, "round trip with dictionary failed\n");
        return 1;
      }
      dictionary += s.size();
    }
  }
  std::printf("messages %zu\ninput_bytes %zu\nlevel1_bytes %zu\nlevel2_bytes %zu\nlevel2_dictionary_bytes %zu\n",
              messages.size(), raw, level1, level2, dictionary);
  std::printf("train_seconds %.3f\nload_seconds %.3f\ntrain_input_bytes %zu\n", train_s / 2, load_s / 2, raw / 2);

  std::vector<std::string_view> hundred;
  for (std::string_view m : halves[0]) {
    if (m.size() >= 60 && m.size() <= 140) hundred.push_back(m);
  }
  std::printf("short_messages %zu\n", hundred.size());
  calls("level2", plain, hundred);
  calls("level2_dictionary", trained[0], hundred);
  return 0;
}
