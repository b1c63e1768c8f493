#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace quibra::cli {

enum class Work { compress, decompress };

struct ProgressLine;  // the line on standard error and the thread that redraws it

// What one input's work has done so far, and, when asked for, a status line on
// standard error redrawn in place a few times a second: the bytes done of the
// input's size (when known), the percentage, the speed and the time left.
struct Progress {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::unique_ptr<ProgressLine> line;  // null when nothing is shown

  Progress();
  Progress(Progress&&) noexcept;
  ~Progress();  // ends the line
};

// `input_size`: the bytes the input holds (original text when compressing,
// compressed data otherwise); 0 when unknown, as for a pipe.
Progress start_progress(const std::string& name, Work work, uint64_t input_size, bool shown);

// `original` and `compressed` bytes are those finished so far. Cheap: the line
// is drawn by its own thread, so the work never waits for the terminal.
void show_progress(Progress& progress, uint64_t original, uint64_t compressed);

// Erases the status line and stops its thread.
void end_progress(Progress& progress);

double seconds_since_start(const Progress& progress);

// "3.537": original size over compressed size.
std::string format_ratio(uint64_t original, uint64_t compressed);

}  // namespace quibra::cli
