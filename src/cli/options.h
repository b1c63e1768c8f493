#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quibra::cli {

enum class Mode { compress, decompress, test, list, train };

enum class Verbosity { quiet, normal, verbose };

struct TextRange {
  uint64_t start = 0;
  uint64_t end = UINT64_MAX;
};

struct Options {
  Mode mode = Mode::compress;
  std::vector<std::string> files;  // empty: standard input
  bool to_stdout = false;
  std::string output;  // -o NAME; empty when not given
  bool remove_source = false;
  bool force = false;
  bool recursive = false;
  unsigned threads = 1;
  // Of the blocks written when compressing: level 2, because the command's
  // first run on an English file should beat bzip2 -9, which level 1 does not.
  int level = 2;
  std::string dictionary;  // -D NAME; empty when not given
  // --long: level-2 files with long-range references (no dictionary).
  bool long_range = false;
  Verbosity verbosity = Verbosity::normal;
  // A status line while working: by default on a terminal unless -q;
  // --progress and --no-progress decide whatever standard error is.
  bool progress = false;
  // --range=START:END: decompress only these bytes of the text (END excluded).
  std::optional<TextRange> range;
};

struct ParsedArguments {
  Options options;
  // Set when parsing already finished the run: help or version printed (0) or a
  // usage error reported (1).
  std::optional<int> exit_status;
};

ParsedArguments parse_arguments(int argc, char** argv);

}  // namespace quibra::cli
