#include "cli/progress.h"

#include <cstdio>

namespace quibra::cli {
namespace {

constexpr double mebibyte = 1024.0 * 1024.0;

}  // namespace

Progress start_progress(const std::string& name, bool enabled) {
  Progress progress;
  progress.enabled = enabled;
  progress.name = name;
  return progress;
}

double seconds_since_start(const Progress& progress) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
}

std::string format_ratio(uint64_t original, uint64_t compressed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                compressed == 0 ? 0.0 : static_cast<double>(original) / static_cast<double>(compressed));
  return text;
}

void show_progress(Progress& progress, uint64_t original, uint64_t compressed) {
  if (!progress.enabled) return;
  // A block takes long enough that every one is worth a line, but never redraw
  // faster than the eye can follow.
  const auto now = std::chrono::steady_clock::now();
  if (progress.shown && now - progress.last_shown < std::chrono::milliseconds(200)) return;
  progress.last_shown = now;
  progress.shown = true;
  const double seconds = seconds_since_start(progress);
  std::fprintf(stderr, "\r\033[K%s: %.1f MiB, ratio %s, %.2f MiB/s", progress.name.c_str(),
               static_cast<double>(original) / mebibyte, format_ratio(original, compressed).c_str(),
               seconds > 0 ? static_cast<double>(original) / mebibyte / seconds : 0.0);
  std::fflush(stderr);
}

void end_progress(Progress& progress) {
  if (!progress.shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progress.shown = false;
}

}  // namespace quibra::cli
