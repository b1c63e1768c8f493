// Where the measuring texts are, for the C++ tests and benchmarks alike:
// $QUIBRA_CORPUS, else shared/corpus beside the repository.
#pragma once
#include <cstdlib>
#include <filesystem>

namespace quibra::test {

inline std::filesystem::path corpus_dir() {
  if (const char* dir = std::getenv("QUIBRA_CORPUS"); dir != nullptr && *dir != '\0') return dir;
  return std::filesystem::path(QUIBRA_SOURCE_DIR).parent_path() / "shared" / "corpus";
}

}  // namespace quibra::test
