#include <cstdio>
#include <new>
#include <string>

#include "cli/errors.h"
#include "cli/file_codec.h"
#include "cli/io.h"
#include "cli/options.h"
#include "cli/progress.h"

namespace quibra::cli {
namespace {

const std::string suffix = ".qb";

void report_error(const std::string& message) { std::fprintf(stderr, "quibra: %s\n", message.c_str()); }

std::string display_name(const std::string& path) { return path == "-" ? "(stdin)" : path; }

// The output path for `path`; empty for standard output.
std::string output_path(const Options& options, const std::string& path) {
  if (!options.output.empty()) return options.output == "-" ? "" : options.output;
  if (options.to_stdout || path == "-") return "";
  if (options.mode == Mode::compress) return path + suffix;
  if (path.size() > suffix.size() && path.ends_with(suffix))
    return path.substr(0, path.size() - suffix.size());
  throw CliError(path + ": unknown suffix, expected " + suffix + " (use -o NAME or -c)");
}

struct FileResult {
  Totals totals;
  double seconds = 0;
  std::string written_to;  // the output path, or "(stdout)"
};

FileResult compress_or_decompress(const Options& options, const std::string& path, Input& input,
                                  Progress& progress, bool& used_stdout) {
  const bool compressing = options.mode == Mode::compress;
  const std::string target = output_path(options, path);
  if (!target.empty() && target == path) throw CliError(path + ": input and output are the same file");
  if (target.empty() && compressing && !options.force && stdout_is_terminal())
    throw CliError("(stdout): refusing to write compressed data to a terminal (use -f to force)");

  Output output = target.empty() ? Output::to_stdout()
                                 : Output::to_file(target, options.force, input.output_mode());
  used_stdout = used_stdout || target.empty();
  FileResult result;
  result.totals = compressing ? compress_file(input, output, options.threads, progress)
                              : decompress_file(input, output, options.threads, progress);
  const bool replaces_file = output.is_file();
  output.commit();
  // Only now is the output complete, so only now may the source go.
  if (options.remove_source && replaces_file && !input.is_stdin()) remove_file(path);
  result.written_to = target.empty() ? "(stdout)" : target;
  return result;
}

void report_file(const Options& options, const std::string& name, const FileResult& result) {
  const Totals& totals = result.totals;
  switch (options.mode) {
    case Mode::compress:
      std::fprintf(stderr, "%s: %llu -> %llu bytes, ratio %s, %.2f s -> %s\n", name.c_str(),
                   static_cast<unsigned long long>(totals.original),
                   static_cast<unsigned long long>(totals.compressed),
                   format_ratio(totals.original, totals.compressed).c_str(), result.seconds,
                   result.written_to.c_str());
      break;
    case Mode::decompress:
      std::fprintf(stderr, "%s: %llu -> %llu bytes, %.2f s -> %s\n", name.c_str(),
                   static_cast<unsigned long long>(totals.compressed),
                   static_cast<unsigned long long>(totals.original), result.seconds,
                   result.written_to.c_str());
      break;
    case Mode::test:
      std::fprintf(stderr, "%s: OK, %llu bytes\n", name.c_str(),
                   static_cast<unsigned long long>(totals.original));
      break;
    case Mode::list:
      break;
  }
}

void print_list_heading() { std::printf("%14s %14s %8s  %s\n", "compressed", "original", "ratio", "name"); }

void print_list_line(const std::string& name, const Totals& totals) {
  std::printf("%14llu %14llu %8s  %s\n", static_cast<unsigned long long>(totals.compressed),
              static_cast<unsigned long long>(totals.original),
              format_ratio(totals.original, totals.compressed).c_str(), name.c_str());
}

// Works on one input; reports its failure and returns false.
bool run_file(const Options& options, const std::string& path, bool& used_stdout) {
  const std::string name = display_name(path);
  const bool report = options.verbosity == Verbosity::verbose ||
                      (options.verbosity == Verbosity::normal && stderr_is_terminal());
  try {
    Input input(path);
    if (options.mode != Mode::compress && !options.force && input.is_terminal())
      throw CliError(name + ": refusing to read compressed data from a terminal (use -f to force)");
    if (options.mode == Mode::list) {
      print_list_line(name, list_file(input));
      return true;
    }
    Progress progress =
        start_progress(name, options.verbosity == Verbosity::verbose && stderr_is_terminal());
    FileResult result;
    try {
      if (options.mode == Mode::test) {
        Output nowhere = Output::discard();
        result.totals = decompress_file(input, nowhere, options.threads, progress);
      } else {
        result = compress_or_decompress(options, path, input, progress, used_stdout);
      }
    } catch (...) {
      end_progress(progress);
      throw;
    }
    end_progress(progress);
    result.seconds = seconds_since_start(progress);
    if (report) report_file(options, name, result);
    return true;
  } catch (const CliError& error) {
    report_error(error.what());
  } catch (const std::bad_alloc&) {
    report_error(name + ": out of memory");
  } catch (const std::exception& error) {
    report_error(name + ": " + error.what());
  }
  return false;
}

int run(int argc, char** argv) {
  ParsedArguments parsed = parse_arguments(argc, argv);
  if (parsed.exit_status) return *parsed.exit_status;
  Options& options = parsed.options;
  if (options.files.empty()) options.files.push_back("-");
  if (!options.output.empty() && options.files.size() != 1) {
    report_error("-o NAME takes exactly one input file");
    return 1;
  }
  install_interrupt_cleanup();

  if (options.mode == Mode::list && options.verbosity != Verbosity::quiet) print_list_heading();
  bool all_ok = true;
  bool used_stdout = options.mode == Mode::list;
  for (const std::string& path : options.files) all_ok = run_file(options, path, used_stdout) && all_ok;
  if (used_stdout) {
    try {
      if (std::fflush(stdout) != 0) throw CliError("(stdout): write error");
      close_stdout();
    } catch (const CliError& error) {
      report_error(error.what());
      all_ok = false;
    }
  }
  return all_ok ? 0 : 1;
}

}  // namespace
}  // namespace quibra::cli

int main(int argc, char** argv) { return quibra::cli::run(argc, argv); }
