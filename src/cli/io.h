#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quibra::cli {

// What a name given on the command line is, found without opening it; a
// symbolic link is followed only when `follow_links`. Throws CliError when the
// name cannot be looked up.
enum class PathKind { regular, directory, symbolic_link, other };
PathKind path_kind(const std::string& path, bool follow_links);

// A regular file or standard input, read through its descriptor. Errors throw
// CliError; running out of data early throws FormatError "unexpected end of file".
class Input {
 public:
  // "-" is standard input, which may be anything; any other name must be a
  // regular file (reached through a symbolic link only when `follow_links`), or
  // Ignored is thrown.
  Input(const std::string& path, bool follow_links);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Reads until `size` bytes or the end of the input; returns the count read.
  size_t read_up_to(void* data, size_t size);
  // Reads exactly `size` bytes.
  void read_exact(void* data, size_t size);
  // Passes over `size` bytes, seeking where the input allows it.
  void skip(uint64_t size);

  // Whether the input is a regular file, which can be read at any offset.
  bool seekable() const;
  // For a seekable input: the offset of the next byte read_up_to reads, reading
  // up to `size` bytes at `offset` without moving it, and moving it.
  uint64_t position() const;
  size_t read_at(uint64_t offset, void* data, size_t size);
  void seek_to(uint64_t offset);

  bool is_terminal() const;
  bool is_stdin() const { return is_stdin_; }
  const std::string& name() const { return name_; }
  // The source file's attributes, for the output to keep; null for standard input.
  const struct stat* source() const { return is_stdin_ ? nullptr : &source_; }

 private:
  int fd_ = -1;
  std::string name_;  // for messages
  bool is_stdin_ = false;
  struct stat source_ {};
};

// Where results go: a file written under a temporary name in the target's
// directory and renamed over it only by commit(); an existing device or pipe,
// written in place; standard output; or nowhere. An output destroyed
// uncommitted removes its temporary file.
class Output {
 public:
  // A new file gets the modification and access times, permission bits and
  // (where allowed, as for root) owner and group of `source`; without a source,
  // the umask's default permissions.
  static Output to_file(const std::string& path, bool overwrite, const struct stat* source);
  static Output to_stdout();
  static Output discard();

  Output(Output&& other) noexcept;
  Output& operator=(Output&&) = delete;
  Output(const Output&) = delete;
  ~Output();

  void write(const void* data, size_t size);
  // Closes (and for a file renames into place); only then is the output complete.
  void commit();

  // True when the output replaces a file (and so the source may be removed).
  bool is_file() const { return !temp_path_.empty(); }

 private:
  Output() = default;
  void abandon() noexcept;

  int fd_ = -1;
  bool owns_fd_ = false;  // closed by commit() or on destruction
  bool discard_ = false;
  std::string path_;
  std::string temp_path_;
  bool keep_source_times_ = false;
  struct timespec times_[2] {};  // access and modification time
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

// Removes the current temporary output if the process is interrupted.
void install_interrupt_cleanup();

bool stdout_is_terminal();
bool stderr_is_terminal();
// Closes standard output, so that a failure of the last write is reported.
void close_stdout();
void remove_file(const std::string& path);

}  // namespace quibra::cli
