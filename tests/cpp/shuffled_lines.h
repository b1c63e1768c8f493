// Long texts made of the corpus's lines in shuffled orders, for the fault
// search (bench/fault_search.cpp) and the text it found (tests/cpp/level1).
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quibra::test {

// The .txt files of `dir`, in the order of their names, one after the other.
inline std::string corpus_text(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// The lines of `text`, each with its line end.
inline std::vector<std::string_view> lines_of(const std::string& text) {
  std::vector<std::string_view> lines;
  for (size_t p = 0; p < text.size();) {
    size_t end = text.find('\n', p);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(std::string_view(text).substr(p, end - p));
    p = end;
  }
  return lines;
}

// Every line in an order shuffled by `seed`, again and again with new
// shuffles, until the text holds at least `size` bytes (it stops at the first
// line that reaches the size).
inline std::string shuffled_text(std::vector<std::string_view> lines, uint64_t seed, size_t size) {
  std::mt19937_64 rng(seed);
  std::string text;
  text.reserve(size + 4096);
  while (text.size() < size) {
    std::shuffle(lines.begin(), lines.end(), rng);
    for (const std::string_view line : lines) {
      text += line;
      if (text.size() >= size) break;
    }
  }
  return text;
}

}  // namespace quibra::test
