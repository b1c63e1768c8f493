#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace quibra::cli {

// A status line on standard error, rewritten in place while a file is worked on.
struct Progress {
  bool enabled = false;
  std::string name;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_shown{};
  bool shown = false;
};

Progress start_progress(const std::string& name, bool enabled);

// `original` and `compressed` bytes are those finished so far.
void show_progress(Progress& progress, uint64_t original, uint64_t compressed);

// Erases the status line.
void end_progress(Progress& progress);

double seconds_since_start(const Progress& progress);

// "3.537": original size over compressed size.
std::string format_ratio(uint64_t original, uint64_t compressed);

}  // namespace quibra::cli
