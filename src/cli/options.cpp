/*
 * Turns the command line into an Options value, or into an exit status when the run already ends
 * here. The getopt_long loop stores settings that stand alone straight into Options and keeps
 * those that must be weighed against others in local flags. After the loop a table refuses pairs
 * that contradict each other, further checks cover -o, -D, --long and --train, and the mode,
 * verbosity and progress are then worked out from the flags. Checking after the loop finds a
 * conflict whichever option came first. The caller must look at exit_status before using the
 * options.
 */
#include "cli/options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <thread>

#include "cli/io.h"
#include "container/worker_pool.h"

namespace quibra::cli {
namespace {

// Kept in step with docs/quibra.1 (a test compares the options the two name).
constexpr const char* help_text =
    "Usage: quibra [OPTION]... [FILE]...\n"
    "Compress English text (any bytes work) into FILE.qb, or with -d restore FILE\n"
    "from FILE.qb. With no FILE, or when FILE is -, read standard input and write\n"
    "standard output.\n"
    "\n"
    "Modes:\n"
    "  -d, --decompress     decompress FILE.qb into FILE\n"
    "  -t, --test           check compressed files, write nothing\n"
    "  -l, --list           list compressed size, original size and ratio\n"
    "      --train          make a level 2 dictionary from the FILEs (samples of\n"
    "                       the texts to compress, one text each) into -o NAME\n"
    "\n"
    "Output:\n"
    "  -c, --stdout         write to standard output, keep the sources\n"
    "  -o, --output NAME    write to NAME (one input only; - is standard output)\n"
    "  -k, --keep           keep the source files (the default)\n"
    "      --rm             remove each source once its output is complete\n"
    "  -f, --force          overwrite outputs, follow symbolic links, compress\n"
    "                       names ending in .qb, read or write compressed data\n"
    "                       on a terminal\n"
    "  -r, --recursive      work on the files in directories, recursively\n"
    "\n"
    "Work:\n"
    "  -T, --threads N      threads (default and 0: all cores); never more than\n"
    "                       the cores, nor than %u: a %zu MiB memory budget at\n"
    "                       %zu MiB per block being compressed\n"
    "      --level N        2 (the default): context mixing, smallest, about\n"
    "                       1-2 MB/s each way; 1: several times faster, larger\n"
    "  -1 ... -9            -1 to -5 are level 1, -6 to -9 level 2\n"
    "      --range=START:END\n"
    "                       decompress only bytes START to END (excluded) of the\n"
    "                       text, either may be left out, to standard output\n"
    "                       (or -o NAME); in a file, only the blocks holding them\n"
    "                       are read and decoded (from the file's first block in\n"
    "                       a file made with --long)\n"
    "      --long           level 2 finds repeats across the whole file (a\n"
    "                       1 GiB window): much smaller on collections that\n"
    "                       repeat themselves; the file is then read from its\n"
    "                       first block on (no seeking by block, no Dask split)\n"
    "  -D, --dictionary NAME\n"
    "                       compress at level 2 with the dictionary NAME (made\n"
    "                       by --train); -d and -t need the same one for files\n"
    "                       made with it\n"
    "\n"
    "Messages:\n"
    "  -v, --verbose        report each file, also when standard error is no\n"
    "                       terminal\n"
    "  -q, --quiet          report nothing but errors (by default each file is\n"
    "                       reported, and long work shows its progress, when\n"
    "                       standard error is a terminal)\n"
    "      --progress       show progress on standard error even when it is no\n"
    "                       terminal\n"
    "      --no-progress    never show progress\n"
    "  -V, --version        print the version and exit\n"
    "  -h, --help           print this help and exit\n"
    "\n"
    "Only regular files are worked on; other names (devices, pipes, symbolic links\n"
    "without -f, directories without -r) are ignored with a warning, and standard\n"
    "input and output may be anything. The output keeps the source's modification\n"
    "time, permission bits and, as root, owner.\n"
    "Exit status, as gzip: 0 success, 1 error, 2 warning (something was ignored).\n";

// hardware_concurrency may return 0 when the count is unknown. One core is assumed then, so the
// default and the cap in parse_threads are at least 1.
unsigned all_cores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// Hands back status 1 as an optional, so that a caller reports the error and fills exit_status in
// one statement. It does not end the program: the caller must return right after it.
std::optional<int> usage_error(const std::string& message) {
  std::fprintf(stderr, "quibra: %s\n", message.c_str());
  return 1;
}

// -T's value: digits only; 0 and numbers above the core count mean all cores,
// because more threads than cores add no speed, only working memory.
std::optional<unsigned> parse_threads(const std::string& text) {
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // On overflow from_chars still moves past every digit, so stop == end proves "digits only" for a
  // number of any length. "4x" stops at the x and is refused, and so is "-2", because an unsigned
  // value takes no sign.
  if (text.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
    return std::nullopt;
  const unsigned cores = all_cores();
  // The comparison is made in unsigned long long, before the cast, so a large number cannot wrap
  // into a small one. With 8 cores, 3 gives 3, while 0, 16 and a number of thirty digits each give
  // 8.
  return value == 0 || error == std::errc::result_out_of_range || value > cores
             ? cores
             : static_cast<unsigned>(value);
}

// --range's value, START:END in bytes, either left out for the text's start
// or end; END below START is an empty range.
std::optional<TextRange> parse_range(const std::string& text) {
  // The colon is required even when both ends are left out: ":" is the whole text, but "100" alone
  // is refused rather than guessed to be a start or an end.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  TextRange range;
  // Each half is paired with the field it fills, so both go through the same checks. "10:" sets
  // start to 10 and leaves end at UINT64_MAX; ":500" keeps start at 0 and sets end to 500.
  for (auto [part, value] : {std::pair{text.substr(0, colon), &range.start},
                             std::pair{text.substr(colon + 1), &range.end}}) {
    if (part.empty()) continue;
    const char* end = part.data() + part.size();
    const auto [stop, error] = std::from_chars(part.data(), end, *value);
    // Unlike -T, a number too large for 64 bits is an error here. A second colon is refused too:
    // in "1:2:3" the second half is "2:3", where the number stops before its end.
    if (stop != end || error != std::errc()) return std::nullopt;
  }
  return range;
}

// Values for options without a short letter. They start at 256, above any character code, so that
// the switch in parse_arguments cannot confuse them with a letter or digit.
enum LongOnly { remove_option = 256, level_option, train_option, progress_option, no_progress_option, range_option,
                long_option };

// With a null flag, getopt_long returns the last member of the entry, so a long option and its
// letter reach the same case. It also accepts unambiguous beginnings, such as --dec for
// --decompress, so a new name can make a shortening that used to work ambiguous. The entry of
// zeros ends the table and must stay last.
const option long_options[] = {
    {"decompress", no_argument, nullptr, 'd'}, {"uncompress", no_argument, nullptr, 'd'},
    {"test", no_argument, nullptr, 't'},       {"list", no_argument, nullptr, 'l'},
    {"stdout", no_argument, nullptr, 'c'},     {"output", required_argument, nullptr, 'o'},
    {"keep", no_argument, nullptr, 'k'},       {"rm", no_argument, nullptr, remove_option},
    {"force", no_argument, nullptr, 'f'},      {"recursive", no_argument, nullptr, 'r'},
    {"threads", required_argument, nullptr, 'T'}, {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},      {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, 'h'},       {"level", required_argument, nullptr, level_option},
    {"train", no_argument, nullptr, train_option}, {"dictionary", required_argument, nullptr, 'D'},
    {"progress", no_argument, nullptr, progress_option}, {"no-progress", no_argument, nullptr, no_progress_option},
    {"range", required_argument, nullptr, range_option}, {"long", no_argument, nullptr, long_option},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

ParsedArguments parse_arguments(int argc, char** argv) {
  ParsedArguments parsed;
  Options& options = parsed.options;
  // These are kept out of Options because their meaning depends on one another. keep changes no
  // setting, since keeping the sources is the default: it is there to be checked against --rm.
  bool decompress = false, test = false, list = false, train = false, keep = false, verbose = false,
       quiet = false, progress = false, no_progress = false;
  // Whether the option appeared at all, which the value alone cannot tell: -o may come with an
  // empty name, and level 2 may be the default or a request.
  bool output_given = false, level_given = false;
  unsigned threads = all_cores();

  opterr = 0;  // messages below name the program "quibra" however it was called
  // The scan position is a global of getopt, so it is set back in case an earlier scan in the same
  // process moved it.
  optind = 1;
  while (true) {
    // The leading colon makes a missing value come back as ':' instead of '?', which gives it a
    // message of its own. A letter followed by a colon takes a value, in optarg.
    const int option = getopt_long(argc, argv, ":dtlco:kfrT:D:vqVh123456789", long_options, nullptr);
    if (option == -1) break;
    switch (option) {
      case 'd': decompress = true; break;
      case 't': test = true; break;
      case 'l': list = true; break;
      case 'c': options.to_stdout = true; break;
      case 'o':
        options.output = optarg;
        output_given = true;
        break;
      case 'k': keep = true; break;
      case 'D': options.dictionary = optarg; break;
      case remove_option: options.remove_source = true; break;
      case train_option: train = true; break;
      case 'f': options.force = true; break;
      case 'r': options.recursive = true; break;
      case 'T':
        if (const auto value = parse_threads(optarg)) {
          threads = *value;
        } else {
          parsed.exit_status = usage_error(std::string("-T ") + optarg +
                                           ": not a number of threads (0 or more; 0 is all cores)");
          return parsed;
        }
        break;
      case 'v': verbose = true; break;
      case 'q': quiet = true; break;
      case progress_option: progress = true; break;
      case no_progress_option: no_progress = true; break;
      // Version and help end the parse at once: options after them are not looked at, and no
      // conflict is checked. A bad option before them is still reported first.
      case 'V':
        std::printf("quibra %s\n", QUIBRA_VERSION);
        parsed.exit_status = 0;
        return parsed;
      case 'h':
        // help_text is the format string itself, so these arguments must follow the order of its
        // conversions, and a literal percent sign in the text would have to be doubled. The shifts
        // by 20 turn bytes into MiB.
        std::printf(help_text, container::max_pipeline_threads,
                    container::pipeline_memory_budget >> 20, container::block_working_memory >> 20);
        parsed.exit_status = 0;
        return parsed;
      case ':':
        parsed.exit_status = usage_error(std::string("option -") + static_cast<char>(optopt) + " needs a value");
        return parsed;
      case '?':
        // For an unknown letter optopt holds it, which also picks it out of a group such as -kx.
        // For an unknown long name optopt is 0, and optind has already moved past the word, so the
        // word is at optind - 1.
        parsed.exit_status = usage_error(
            optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt) + " (see quibra --help)"
                        : std::string("unknown option ") + argv[optind - 1] + " (see quibra --help)");
        return parsed;
      case range_option:
        options.range = parse_range(optarg);
        if (!options.range) {
          parsed.exit_status = usage_error(std::string("--range ") + optarg + ": not START:END in bytes");
          return parsed;
        }
        break;
      case long_option:
        options.long_range = true;
        break;
      case level_option:
        // The whole value is compared, so "01" and "2x" are refused, and the single character read
        // below is known to be a digit.
        if (std::string(optarg) != "1" && std::string(optarg) != "2") {
          parsed.exit_status = usage_error(std::string("--level ") + optarg + ": the levels are 1 and 2");
          return parsed;
        }
        options.level = optarg[0] - '0';
        level_given = true;
        break;
      // Digits are single options: -19 is read as -1 and then -9. The last level given wins, here
      // level 2, and --level takes part in the same way.
      default:
        // -1 ... -9, so that scripts written for gzip-like tools work: the low
        // half asks for speed, the high half for size.
        options.level = option >= '6' ? 2 : 1;
        level_given = true;
        break;
    }
  }
  // getopt_long moves the operands behind the options, so names written between options are found
  // here as well. A lone "-" counts as an operand.
  options.files.assign(argv + optind, argv + argc);

  // Each row names two settings that exclude each other. The names chosen by ?: matter only when
  // the row applies, and the first row has by then refused -t with -l, so the later rows can name
  // one of them. At this point to_stdout still means that -c was given.
  const struct {
    bool first;
    const char* first_name;
    bool second;
    const char* second_name;
  } conflicts[] = {
      {test, "-t", list, "-l"},
      {train, "--train", decompress || test || list, decompress ? "-d" : test ? "-t" : "-l"},
      {train, "--train", options.to_stdout, "-c"},
      {train, "--train", options.remove_source, "--rm"},
      {train, "--train", !options.dictionary.empty(), "-D"},
      {test || list, test ? "-t" : "-l", options.to_stdout, "-c"},
      {test || list, test ? "-t" : "-l", output_given, "-o"},
      {test || list, test ? "-t" : "-l", options.remove_source, "--rm"},
      {options.to_stdout, "-c", output_given, "-o"},
      {options.to_stdout, "-c", options.remove_source, "--rm"},
      {keep, "-k", options.remove_source, "--rm"},
      {verbose, "-v", quiet, "-q"},
      {progress, "--progress", quiet, "-q"},
      {progress, "--progress", no_progress, "--no-progress"},
      {output_given, "-o", options.recursive, "-r"},
      {options.range.has_value(), "--range", test || list || train, test ? "-t" : list ? "-l" : "--train"},
      {options.range.has_value(), "--range", options.remove_source, "--rm"},
      {options.long_range, "--long", !options.dictionary.empty(), "-D"},
      {options.long_range, "--long", decompress || test || list || train,
       decompress ? "-d" : test ? "-t" : list ? "-l" : "--train"},
  };
  // The first row that applies is the one reported, so the order of the rows decides the message
  // when several conflict.
  for (const auto& conflict : conflicts) {
    if (conflict.first && conflict.second) {
      parsed.exit_status = usage_error(std::string(conflict.first_name) + " and " +
                                       conflict.second_name + " cannot be used together");
      return parsed;
    }
  }
  if (output_given && options.output.empty()) {
    parsed.exit_status = usage_error("-o needs a file name");
    return parsed;
  }

  if (!options.dictionary.empty()) {
    // A dictionary serves level 2 only, so asking for one asks for level 2.
    if (level_given && options.level == 1) {
      parsed.exit_status = usage_error("-D needs level 2 (--level 2, or -6 ... -9)");
      return parsed;
    }
    options.level = 2;
  }
  if (options.long_range && level_given && options.level == 1) {
    parsed.exit_status = usage_error("--long needs level 2 (--level 2, or -6 ... -9)");
    return parsed;
  }
  if (train && !output_given) {
    parsed.exit_status = usage_error("--train needs -o NAME, the dictionary to write");
    return parsed;
  }
  // This comes after the table, which must see only what the user typed: set earlier, decompress
  // would be reported as a -d that was never given.
  if (options.range) {
    // A range is part of a text, never a file to put in the original's place.
    decompress = true;
    // This cannot undo -c, because -c together with -o was refused above.
    options.to_stdout = !output_given;
  }
  // The order counts where flags may be combined: -d with -t tests, and -d with -l lists. The
  // table has already refused --train with any of the three.
  options.mode = train ? Mode::train
                 : test ? Mode::test
                 : list ? Mode::list
                 : decompress ? Mode::decompress
                              : Mode::compress;
  options.threads = threads;
  options.verbosity = quiet ? Verbosity::quiet : verbose ? Verbosity::verbose : Verbosity::normal;
  // --progress decides outright. Otherwise the line is shown only on a terminal, and not with
  // --no-progress, -q or -l.
  options.progress =
      progress || (!no_progress && !quiet && options.mode != Mode::list && stderr_is_terminal());
  return parsed;
}

}  // namespace quibra::cli
