/*
 * Builds level 2 dictionaries from sample files and loads them back for coding. Both directions
 * start from the built-in codec and read files whole into memory. Training turns failures into a
 * message and exit status 1, while loading lets them out as CliError for the caller to report.
 */
#include "cli/dictionary.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cli/errors.h"
#include "cli/io.h"

namespace quibra::cli {

namespace {

constexpr size_t dictionary_bytes = 110'000;

// A sample or dictionary file, whole; CliError "NAME: cannot read" or "NAME: read error".
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError(path + ": cannot read");
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw CliError(path + ": read error");
  return data;
}

}  // namespace

int train(const Options& options) {
  const auto fail = [](const std::string& message) {
    std::fprintf(stderr, "quibra: %s\n", message.c_str());
    return 1;
  };
  if (options.files.empty()) return fail("--train needs sample files");
  try {
    std::vector<std::string> samples;
    for (const std::string& path : options.files) samples.push_back(read_all(path));
    // The views point into the strings of `samples`, so that vector must be full before they are
    // made: growing it later could move the strings and leave the views dangling.
    const std::vector<std::string_view> views(samples.begin(), samples.end());
    std::vector<uint8_t> dictionary;
    // std::invalid_argument is a logic_error, which the outer handler for runtime_error would let
    // through, so it is caught here.
    try {
      dictionary = level2::train_dictionary(level2::builtin_short_codec(), views, dictionary_bytes);
    } catch (const std::invalid_argument& error) {
      return fail(error.what());
    }
    const bool to_stdout = options.output == "-";
    Output output = to_stdout ? Output::to_stdout() : Output::to_file(options.output, options.force, nullptr);
    output.write(dictionary.data(), dictionary.size());
    // Until this succeeds, a new file exists only under its temporary name; an exception from
    // write() makes the destructor remove it.
    output.commit();
    if (to_stdout) close_stdout();
    if (options.verbosity == Verbosity::verbose) {
      std::fprintf(stderr, "quibra: %zu samples -> %s, %zu bytes\n", samples.size(),
                   to_stdout ? "(stdout)" : options.output.c_str(), dictionary.size());
    }
  } catch (const std::runtime_error& error) {
    return fail(error.what());
  }
  return 0;
}

std::shared_ptr<const level2::ShortCodec> load_dictionary(const std::string& path) {
  const std::string bytes = read_all(path);
  try {
    return std::make_shared<const level2::ShortCodec>(level2::with_dictionary(
        level2::builtin_short_codec(), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
  } catch (const level2::BadDictionary& error) {
    throw CliError(path + ": " + error.what());
  }
}

}  // namespace quibra::cli
