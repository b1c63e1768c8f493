#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <thread>

namespace quibra::cli {
namespace {

unsigned all_cores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace

ParsedArguments parse_arguments(int argc, char** argv) {
  CLI::App app{
      "quibra compresses English text (any bytes work). With no FILE, or when FILE is -,\n"
      "it reads standard input and writes standard output.",
      "quibra"};
  app.set_version_flag("--version", "quibra " QUIBRA_VERSION);

  ParsedArguments parsed;
  Options& options = parsed.options;
  bool decompress = false, test = false, list = false, keep = false, verbose = false, quiet = false;
  unsigned threads = 0;

  app.add_option("FILE", options.files, "files to compress, or with -d to decompress");
  app.add_flag("-d,--decompress", decompress, "decompress FILE.qb into FILE");
  auto* test_flag = app.add_flag("-t,--test", test, "check compressed files, write nothing");
  auto* list_flag = app.add_flag("-l,--list", list,
                                 "list original size, compressed size and ratio of compressed files");
  auto* stdout_flag = app.add_flag("-c,--stdout", options.to_stdout, "write to standard output");
  auto* output_option =
      app.add_option("-o,--output", options.output, "write to NAME (one input only; - is standard output)")
          ->option_text("NAME");
  auto* keep_flag = app.add_flag("-k,--keep", keep, "keep the source file (the default)");
  auto* remove_flag = app.add_flag("--rm", options.remove_source,
                                   "remove the source file once the output is complete");
  app.add_flag("-f,--force", options.force,
               "overwrite existing output files; write compressed data to a terminal");
  app.add_option("-T,--threads", threads, "threads to use (default and 0: all cores)")
      ->option_text("N")
      ->check(CLI::NonNegativeNumber);
  auto* verbose_flag = app.add_flag("-v,--verbose", verbose,
                                    "report each file, and show progress when standard error is a terminal");
  auto* quiet_flag = app.add_flag("-q,--quiet", quiet, "report nothing but errors (by default each file is reported\n"
                                "when standard error is a terminal)");

  test_flag->excludes(list_flag);
  for (auto* other : {test_flag, list_flag}) {
    other->excludes(stdout_flag)->excludes(output_option)->excludes(remove_flag);
  }
  stdout_flag->excludes(output_option)->excludes(remove_flag);
  keep_flag->excludes(remove_flag);
  verbose_flag->excludes(quiet_flag);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    parsed.exit_status = status == 0 ? 0 : 1;
    return parsed;
  }

  options.mode = test ? Mode::test : list ? Mode::list : decompress ? Mode::decompress : Mode::compress;
  options.threads = threads == 0 ? all_cores() : threads;
  options.verbosity = quiet ? Verbosity::quiet : verbose ? Verbosity::verbose : Verbosity::normal;
  return parsed;
}

}  // namespace quibra::cli
