/*
 * Runs the command line: it parses the arguments, then works through the named inputs one after
 * another and turns what happened into one exit status. A name goes from visit(), which decides
 * what kind of thing it is, to run_file(), which opens it and codes, tests or lists it;
 * directories lead back into visit() for their entries. The shared Run carries the options, the
 * loaded dictionary, the status so far and the list totals. Failures of single inputs are reported
 * and recorded in it, so the remaining inputs still get their turn.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/dictionary.h"
#include "cli/errors.h"
#include "cli/file_codec.h"
#include "cli/io.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "container/blocks.h"
#include "container/file_format.h"

namespace quibra::cli {
namespace {

const std::string suffix = ".qb";

void report_error(const std::string& message) { std::fprintf(stderr, "quibra: %s\n", message.c_str()); }

// Exit statuses, as gzip's: a warning (an input ignored) is 2 unless there was
// also an error.
enum class Status { ok = 0, error = 1, warning = 2 };

struct Run {
  explicit Run(const Options& options) : options(options) {}

  const Options& options;
  std::shared_ptr<const level2::ShortCodec> dictionary;  // -D, loaded once
  Status status = Status::ok;
  bool used_stdout = false;
  Totals listed;  // -l: the sums over the files listed
  unsigned files_listed = 0;

  // A warning only raises the status from ok, so an earlier error keeps its 1, while fail()
  // overwrites a warning's 2. Quiet mode hides the text of a warning but not its effect on the
  // exit status.
  void warn(const std::string& message) {
    if (options.verbosity != Verbosity::quiet) report_error(message);
    if (status == Status::ok) status = Status::warning;
  }
  void fail(const std::string& message) {
    report_error(message);
    status = Status::error;
  }
};

std::string display_name(const std::string& path) { return path == "-" ? "(stdin)" : path; }

// The output path for `path`; empty for standard output.
std::string output_path(const Options& options, const std::string& path) {
  // An explicit -o wins over the suffix rules below. Both "-o -" and -c end in the empty string,
  // which compress_or_decompress() takes as standard output.
  if (!options.output.empty()) return options.output == "-" ? "" : options.output;
  if (options.to_stdout || path == "-") return "";
  if (options.mode == Mode::compress) {
    // Compressing "a.txt" gives "a.txt.qb". "a.qb" is passed over with a warning unless -f is
    // given, and then becomes "a.qb.qb".
    if (path.ends_with(suffix) && !options.force)
      throw Ignored(path + ": already has " + suffix + " suffix -- unchanged");
    return path + suffix;
  }
  // The name must be longer than the suffix: stripping a file called just ".qb" would leave an
  // empty path, which means standard output. "a.txt.qb" gives "a.txt".
  if (path.size() > suffix.size() && path.ends_with(suffix))
    return path.substr(0, path.size() - suffix.size());
  throw CliError(path + ": unknown suffix, expected " + suffix + " (use -o NAME or -c)");
}

struct FileResult {
  Totals totals;
  double seconds = 0;
  std::string written_to;  // the output path, or "(stdout)"
  bool size_changed = false;  // the input file held more or less than its size when opened
};

// Settles the target, codes the input into it, commits, and only then may delete the source. An
// exception before the commit leaves the source in place, and the destructor of `output` removes
// the temporary file. `seconds` is left for run_file() to fill in.
FileResult compress_or_decompress(const Options& options,
                                  const std::shared_ptr<const level2::ShortCodec>& dictionary,
                                  const std::string& path, Input& input, Progress& progress, bool& used_stdout) {
  const bool compressing = options.mode == Mode::compress;
  const std::string target = output_path(options, path);
  if (!target.empty() && target == path) throw CliError(path + ": input and output are the same file");
  // Checked before any output is opened or data read. Decompressed text may go to a terminal, so
  // only compression is refused.
  if (target.empty() && compressing && !options.force && stdout_is_terminal())
    throw CliError("(stdout): refusing to write compressed data to a terminal (use -f to force)");

  Output output = target.empty() ? Output::to_stdout()
                                 : Output::to_file(target, options.force, input.source());
  // Set before coding starts, so run() closes standard output at the end even when this input
  // fails halfway.
  used_stdout = used_stdout || target.empty();
  FileResult result;
  result.totals = compressing ? compress_file(input, output, options.level, dictionary, options.long_range,
                                              options.threads, progress)
                  : options.range
                      ? extract_range(input, output, dictionary, options.threads, options.range->start,
                                      options.range->end, progress)
                      : decompress_file(input, output, dictionary, options.threads, progress);
  // Must be asked before commit(), which clears the temporary path that is_file() tests. It is
  // false for standard output and for devices or pipes written in place, and the source is kept in
  // those cases.
  const bool replaces_file = output.is_file();
  output.commit();
  // A file written to while it was read may hold more or less than the
  // output: it is kept, as gzip keeps it, and the caller warns.
  result.size_changed = compressing && input.source() != nullptr &&
                        static_cast<uint64_t>(input.source()->st_size) != result.totals.original;
  // Only now is the output complete, so only now may the source go.
  if (options.remove_source && replaces_file && !input.is_stdin() && !result.size_changed) remove_file(path);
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
    case Mode::train:  // train() reports for itself
      break;
  }
}

void print_list_heading() {
  std::printf("%14s %14s %8s %5s %7s %10s  %s\n", "compressed", "original", "ratio", "level", "version", "dictionary",
              "name");
}

// The levels of the blocks listed, "1", "2" or "1,2", with 0 for stored
// blocks ("0,1"); "-" when there are none.
std::string levels_text(unsigned levels) {
  std::string text;
  // Bit L of the mask stands for level L, so the scan starts at 0 to include stored blocks. A mask
  // of 5 (binary 101) has bits 0 and 2 set and gives "0,2".
  for (int level = 0; level <= container::max_level; ++level) {
    if ((levels >> level & 1u) == 0) continue;
    if (!text.empty()) text += ',';
    text += static_cast<char>('0' + level);
  }
  return text.empty() ? "-" : text;
}

// The format versions of the files listed, "2" or "1,4"; "-" when there are none.
std::string versions_text(unsigned versions) {
  std::string text;
  // Versions count from 1, so bit 0 is not looked at: a mask of 18 (binary 10010) gives "1,4".
  // Adding to '0' yields one character, which holds for versions up to 9.
  for (int version = 1; version <= container::newest_format_version; ++version) {
    if ((versions >> version & 1u) == 0) continue;
    if (!text.empty()) text += ',';
    text += static_cast<char>('0' + version);
  }
  return text.empty() ? "-" : text;
}

// The dictionaries the files need, by the id -D's messages name; "-" for none.
std::string dictionaries_text(const std::vector<uint32_t>& ids) {
  std::string text;
  for (const uint32_t id : ids) {
    if (!text.empty()) text += ',';
    text += container::dictionary_name(id);
  }
  return text.empty() ? "-" : text;
}

void print_list_line(const std::string& name, const Totals& totals) {
  // The column widths repeat those of print_list_heading(); change both together or the table no
  // longer lines up.
  std::printf("%14llu %14llu %8s %5s %7s %10s  %s\n", static_cast<unsigned long long>(totals.compressed),
              static_cast<unsigned long long>(totals.original),
              format_ratio(totals.original, totals.compressed).c_str(), levels_text(totals.levels).c_str(),
              versions_text(totals.versions).c_str(), dictionaries_text(totals.dictionaries).c_str(), name.c_str());
}

// Works on one input, a regular file (reached through a link only when
// `follow_links`) or "-", and reports its failure.
void run_file(Run& run, const std::string& path, bool follow_links) {
  const Options& options = run.options;
  const std::string name = display_name(path);
  // Verbose mode reports even into a log or pipe, normal mode only when someone can see it on a
  // terminal, and quiet mode not at all.
  const bool report = options.verbosity == Verbosity::verbose ||
                      (options.verbosity == Verbosity::normal && stderr_is_terminal());
  // Ignored and CliError carry messages that already name the file, so they are printed as they
  // are; for other exceptions, such as FormatError, the name is put in front. Both derive from
  // std::runtime_error, so their handlers must stay ahead of the one for std::exception, or a
  // warning would count as an error.
  try {
    Input input(path, follow_links);
    if (options.mode != Mode::compress && !options.force && input.is_terminal())
      throw CliError(name + ": refusing to read compressed data from a terminal (use -f to force)");
    if (options.mode == Mode::list) {
      const Totals totals = list_file(input);
      print_list_line(name, totals);
      run.listed.original += totals.original;
      run.listed.compressed += totals.compressed;
      run.listed.levels |= totals.levels;
      run.listed.versions |= totals.versions;
      // Sums and bit masks merge directly, but ids go through add_dictionary() so that one shared
      // by several files appears once in the totals line.
      for (const uint32_t id : totals.dictionaries) add_dictionary(run.listed, id);
      ++run.files_listed;
      return;
    }
    // The size of standard input is not known beforehand, so 0 is passed for it.
    const uint64_t input_size = input.source() ? static_cast<uint64_t>(input.source()->st_size) : 0;
    Progress progress = start_progress(name, options.mode == Mode::compress ? Work::compress : Work::decompress,
                                       input_size, options.progress);
    FileResult result;
    // The progress display is ended on both paths before anything else is printed; on failure that
    // means before the rethrown exception reaches the handlers below, which write the error
    // message.
    try {
      if (options.mode == Mode::test) {
        Output nowhere = Output::discard();
        result.totals = decompress_file(input, nowhere, run.dictionary, options.threads, progress);
      } else {
        result = compress_or_decompress(options, run.dictionary, path, input, progress, run.used_stdout);
      }
    } catch (...) {
      end_progress(progress);
      throw;
    }
    end_progress(progress);
    result.seconds = seconds_since_start(progress);
    if (report) report_file(options, name, result);
    if (result.size_changed) run.warn(name + ": file size changed while compressing");
  } catch (const Ignored& warning) {
    run.warn(warning.what());
  } catch (const CliError& error) {
    run.fail(error.what());
  } catch (const std::bad_alloc&) {
    run.fail(name + ": out of memory");
  } catch (const std::exception& error) {
    run.fail(name + ": " + error.what());
  }
}

void visit(Run& run, const std::string& path, bool in_directory);

// -r: the directory's entries in name order. Inside a directory, compression
// passes over names ending in .qb and the other modes take only those, without
// a word, as gzip does; symbolic links there are never followed, so that a
// walk cannot leave the tree or go round in circles.
void visit_directory(Run& run, const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // The names are collected in full before the first is visited, so output files created along the
  // way do not turn up as new entries. Opening and advancing both report through `error`; after a
  // failure the directory is given up as a whole, including names already read.
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  if (error) {
    run.fail(path + ": " + error.message());
    return;
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  for (const std::string& name : names) {
    // The suffix filter is meant for files only. A directory is entered whatever its name, so
    // decompression still descends into "docs" and compression into "old.qb". symlink_status()
    // looks at the link itself, so a link to a directory does not count as one here.
    const bool wanted = run.options.mode == Mode::compress ? !name.ends_with(suffix) : name.ends_with(suffix);
    std::error_code kind_error;
    if (!wanted && !std::filesystem::is_directory(std::filesystem::symlink_status(prefix + name, kind_error)))
      continue;
    visit(run, prefix + name, /*in_directory=*/true);
  }
}

void visit(Run& run, const std::string& path, bool in_directory) {
  // "-" stands for standard input and not for a file of that name, so it must not reach
  // path_kind().
  if (path == "-") return run_file(run, path, false);
  // -f follows links only for names given on the command line. The same value goes to path_kind()
  // and on to Input, so the look-up and the open treat a link alike.
  const bool follow_links = run.options.force && !in_directory;
  PathKind kind;
  try {
    kind = path_kind(path, follow_links);
  } catch (const CliError& error) {
    return run.fail(error.what());
  }
  switch (kind) {
    case PathKind::regular:
      return run_file(run, path, follow_links);
    case PathKind::directory:
      if (run.options.recursive) return visit_directory(run, path);
      return run.warn(path + ": is a directory -- ignored");
    case PathKind::symbolic_link:
      return run.warn(path + ": symbolic link, not a regular file -- ignored" +
                      (in_directory ? "" : " (use -f to follow)"));
    case PathKind::other:
      return run.warn(path + ": not a regular file -- ignored");
  }
}

int run(int argc, char** argv) {
  ParsedArguments parsed = parse_arguments(argc, argv);
  if (parsed.exit_status) return *parsed.exit_status;
  Options& options = parsed.options;
  // Training leaves before the default input is filled in below, because train() has its own error
  // for an empty file list.
  if (options.mode == Mode::train) return train(options);
  if (options.files.empty()) options.files.push_back("-");
  if (!options.output.empty() && options.files.size() != 1) {
    report_error("-o NAME takes exactly one input file");
    return 1;
  }
  // Installed before the first Output::to_file() call below, so an interrupt finds the handler
  // ready to remove the temporary file.
  install_interrupt_cleanup();

  if (options.mode == Mode::list && options.verbosity != Verbosity::quiet) print_list_heading();
  Run run(options);
  // Listing only walks the headers and needs no dictionary. In the other modes one that cannot be
  // loaded ends the run with status 1 before any input is touched.
  if (!options.dictionary.empty() && options.mode != Mode::list) {
    try {
      run.dictionary = load_dictionary(options.dictionary);
    } catch (const CliError& error) {
      report_error(error.what());
      return 1;
    }
  }
  run.used_stdout = options.mode == Mode::list;
  for (const std::string& path : options.files) visit(run, path, /*in_directory=*/false);
  if (run.files_listed > 1 && options.verbosity != Verbosity::quiet) print_list_line("(totals)", run.listed);
  if (run.used_stdout) {
    try {
      // The listing sits in stdio's buffer, while close_stdout() closes only the descriptor, so
      // the flush must come first or the last lines would be lost. A failure of either, such as a
      // full disk, turns the exit status into 1.
      if (std::fflush(stdout) != 0) throw CliError("(stdout): write error");
      close_stdout();
    } catch (const CliError& error) {
      run.fail(error.what());
    }
  }
  return static_cast<int>(run.status);
}

}  // namespace
}  // namespace quibra::cli

int main(int argc, char** argv) { return quibra::cli::run(argc, argv); }
