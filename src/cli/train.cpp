/*
 * Reads every sample file whole into memory, trains one dictionary from them on top of the
 * built-in lexicon and prior, and writes it to the -o name or to standard output. The output is
 * opened only after training has succeeded, so an unreadable sample or a training error leaves an
 * existing file as it was.
 */
#include "cli/train.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "level2/short_codec.h"

namespace quibra::cli {

namespace {

constexpr size_t dictionary_bytes = 110'000;

int fail(const std::string& message) {
  std::fprintf(stderr, "quibra: %s\n", message.c_str());
  return 1;
}

}  // namespace

int train(const Options& options) {
  if (options.files.empty()) return fail("--train needs sample files");
  std::vector<std::string> samples;
  for (const std::string& path : options.files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(path + ": cannot read");
    samples.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(path + ": read error");
  }
  // The views point into the strings in samples, which must stay alive and unchanged until
  // training is done.
  const std::vector<std::string_view> views(samples.begin(), samples.end());
  std::vector<uint8_t> dictionary;
  try {
    const level2::ShortCodec base =
        level2::make_short_codec(builtin_engine().lexicon, level2::builtin_short_prior());
    dictionary = level2::train_dictionary(base, views, dictionary_bytes);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  const bool to_stdout = options.output == "-";
  std::FILE* out = to_stdout ? stdout : std::fopen(options.output.c_str(), "wb");
  if (out == nullptr) return fail(options.output + ": cannot write");
  const bool written = std::fwrite(dictionary.data(), 1, dictionary.size(), out) == dictionary.size();
  // Buffered bytes may reach the disk only here, so a full disk can show up in this call alone. It
  // runs before written is tested, so the file is closed even after a short write; stdout is
  // flushed but left open.
  if ((to_stdout ? std::fflush(out) : std::fclose(out)) != 0 || !written) {
    return fail((to_stdout ? std::string("(stdout)") : options.output) + ": write error");
  }
  if (options.verbosity == Verbosity::verbose) {
    std::fprintf(stderr, "quibra: %zu samples -> %s, %zu bytes\n", samples.size(),
                 to_stdout ? "(stdout)" : options.output.c_str(), dictionary.size());
  }
  return 0;
}

}  // namespace quibra::cli
