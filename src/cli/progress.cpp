#include "cli/progress.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quibra::cli {

// Drawn by a thread of its own, because a level-2 block takes seconds: a line
// updated only when a block is done would stand still for that long, and the
// first one would come only after the first block.
struct ProgressLine {
  std::string name;
  Work work = Work::compress;
  uint64_t input_size = 0;
  std::chrono::steady_clock::time_point start;
  std::atomic<uint64_t> original{0};
  std::atomic<uint64_t> compressed{0};

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;  // guarded by mutex
  bool drawn = false;     // the thread's own until it is joined
  std::thread thread;
};

namespace {

using Clock = std::chrono::steady_clock;

// Work shorter than this shows nothing, so that many small files do not flicker.
constexpr auto first_draw = std::chrono::milliseconds(500);
// A few redraws a second: the numbers stay readable and the terminal is not flooded.
constexpr auto redraw_every = std::chrono::milliseconds(250);

struct DrawTimes {
  Clock::duration first;
  Clock::duration every;
};

// The times above, or for tests QUIBRA_TEST_PROGRESS_MS (1 to 10,000) for
// both, so that a test's run of a second or less redraws several times
// however fast the machine. Users have no reason to set it.
DrawTimes draw_times() {
  const char* text = std::getenv("QUIBRA_TEST_PROGRESS_MS");
  const unsigned long value = text == nullptr ? 0 : std::strtoul(text, nullptr, 10);
  if (value < 1 || value > 10000) return {first_draw, redraw_every};
  return {std::chrono::milliseconds(value), std::chrono::milliseconds(value)};
}
// Keeps the line within an 80-column terminal, where "\r" can still go back to its start.
constexpr size_t longest_name = 30;

std::string format_size(uint64_t bytes) {
  char text[32];
  const double value = static_cast<double>(bytes);
  if (bytes < (1u << 20)) {
    std::snprintf(text, sizeof text, "%.0f KiB", value / 1024.0);
  } else if (bytes < (1ull << 30)) {
    std::snprintf(text, sizeof text, "%.1f MiB", value / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", value / (1 << 30));
  }
  return text;
}

std::string format_duration(double seconds) {
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

std::string shortened(const std::string& name) {
  return name.size() <= longest_name ? name : "..." + name.substr(name.size() - (longest_name - 3));
}

// "big.txt: 12.0 MiB of 30.0 MiB (40%), ratio 3.870, 2.10 MiB/s, 0:09 left". While
// decompressing, the ratio of the blocks read so far says nothing about the
// file, so the line shows what was read of the input and what was written.
std::string status_text(const ProgressLine& line, double seconds) {
  const uint64_t original = line.original.load(std::memory_order_relaxed);
  const uint64_t compressed = line.compressed.load(std::memory_order_relaxed);
  const bool compressing = line.work == Work::compress;
  const uint64_t done = compressing ? original : compressed;

  std::string text = shortened(line.name) + ": " + (compressing ? "" : "read ") + format_size(done);
  if (line.input_size > 0) {
    const uint64_t percent = done >= line.input_size ? 100 : done * 100 / line.input_size;
    text += " of " + format_size(line.input_size) + " (" + std::to_string(percent) + "%)";
  }
  if (!compressing) {
    text += ", wrote " + format_size(original);
  } else if (original > 0) {
    text += ", ratio " + format_ratio(original, compressed);
  }
  char speed[32];
  std::snprintf(speed, sizeof speed, ", %.2f MiB/s", static_cast<double>(original) / (1 << 20) / seconds);
  text += speed;
  if (line.input_size > 0 && done > 0 && done < line.input_size) {
    const double left = seconds * static_cast<double>(line.input_size - done) / static_cast<double>(done);
    text += ", " + format_duration(left) + " left";
  }
  return text;
}

void redraw_until_stopped(ProgressLine& line) {
  const DrawTimes times = draw_times();
  std::unique_lock lock(line.mutex);
  if (line.wake.wait_until(lock, line.start + times.first, [&] { return line.stopping; })) return;
  do {
    const double seconds = std::chrono::duration<double>(Clock::now() - line.start).count();
    std::fprintf(stderr, "\r\033[K%s", status_text(line, seconds).c_str());
    std::fflush(stderr);
    line.drawn = true;
  } while (!line.wake.wait_for(lock, times.every, [&] { return line.stopping; }));
}

}  // namespace

Progress::Progress() = default;
Progress::Progress(Progress&&) noexcept = default;
Progress::~Progress() { end_progress(*this); }

Progress start_progress(const std::string& name, Work work, uint64_t input_size, bool shown) {
  Progress progress;
  if (!shown) return progress;
  progress.line = std::make_unique<ProgressLine>();
  ProgressLine& line = *progress.line;
  line.name = name;
  line.work = work;
  line.input_size = input_size;
  line.start = progress.start;
  line.thread = std::thread(redraw_until_stopped, std::ref(line));
  return progress;
}

double seconds_since_start(const Progress& progress) {
  return std::chrono::duration<double>(Clock::now() - progress.start).count();
}

std::string format_ratio(uint64_t original, uint64_t compressed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                compressed == 0 ? 0.0 : static_cast<double>(original) / static_cast<double>(compressed));
  return text;
}

void show_progress(Progress& progress, uint64_t original, uint64_t compressed) {
  if (!progress.line) return;
  progress.line->original.store(original, std::memory_order_relaxed);
  progress.line->compressed.store(compressed, std::memory_order_relaxed);
}

void end_progress(Progress& progress) {
  if (!progress.line) return;
  ProgressLine& line = *progress.line;
  {
    std::lock_guard lock(line.mutex);
    line.stopping = true;
  }
  line.wake.notify_one();
  line.thread.join();
  if (line.drawn) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  progress.line.reset();
}

}  // namespace quibra::cli
