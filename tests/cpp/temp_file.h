#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace quibra::test {

// A file in the system's temporary folder, named after `name` and this process
// so that parallel test runs do not meet, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(std::string_view name)
      : path_((std::filesystem::temp_directory_path() /
               ("quibra_" + std::to_string(::getpid()) + "_" + std::string(name)))
                  .string()) {}
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Replaces the file's content.
  void write(std::string_view content) const {
    std::ofstream(path_, std::ios::binary) << content;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace quibra::test
