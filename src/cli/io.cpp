#include "cli/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/errors.h"

namespace quibra::cli {
namespace {

CliError system_error(const std::string& name) {
  return CliError(name + ": " + std::strerror(errno));
}

// Reads until `size` bytes or the end of the input, retrying interrupted reads:
// read_some(out, bytes done, bytes left) is one read(2) or pread(2).
template <typename ReadSome>
size_t read_all(const std::string& name, void* data, size_t size, ReadSome&& read_some) {
  auto* out = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read_some(out + done, done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw system_error(name);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

mode_t default_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The temporary output file being written, for the interrupt handler, which may
// only use async-signal-safe calls: a fixed buffer and a flag, no std::string.
char interrupted_temp_path[4096];
volatile std::sig_atomic_t temp_path_set = 0;

void remember_temp_path(const std::string& path) {
  temp_path_set = 0;
  if (path.size() >= sizeof interrupted_temp_path) return;
  std::memcpy(interrupted_temp_path, path.c_str(), path.size() + 1);
  temp_path_set = 1;
}

// A write to standard output failed and was reported with its file; closing
// it at exit would only report the same failure again.
bool stdout_failed = false;

// Gives the file the source's owner and group where the system allows it: the
// owner only as root, the group also to its members. Elsewhere the file stays
// the caller's, which is no error (gzip does the same); the result only says
// which happened.
bool keep_owner(int fd, uid_t owner, gid_t group) {
  return fchown(fd, owner, group) == 0 || fchown(fd, static_cast<uid_t>(-1), group) == 0;
}

void on_interrupt(int signal_number) {
  if (temp_path_set) unlink(interrupted_temp_path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

PathKind path_kind(const std::string& path, bool follow_links) {
  struct stat st {};
  if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) throw system_error(path);
  if (S_ISREG(st.st_mode)) return PathKind::regular;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  if (S_ISLNK(st.st_mode)) return PathKind::symbolic_link;
  return PathKind::other;
}

Input::Input(const std::string& path, bool follow_links) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    name_ = "(stdin)";
    is_stdin_ = true;
    return;
  }
  name_ = path;
  // The caller looked at the name already; these flags keep a name swapped for
  // a link or a FIFO since then from being followed or blocking the open.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW));
  if (fd_ < 0 && errno == ELOOP && !follow_links) throw Ignored(path + ": not a regular file -- ignored");
  if (fd_ < 0) throw system_error(path);
  if (fstat(fd_, &source_) != 0 || fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    const CliError error = system_error(path);
    close(fd_);
    throw error;
  }
  if (!S_ISREG(source_.st_mode)) {
    close(fd_);
    throw Ignored(path + ": not a regular file -- ignored");
  }
}

bool Input::seekable() const {
  struct stat st {};
  return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && lseek(fd_, 0, SEEK_CUR) >= 0;
}

uint64_t Input::position() const {
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0) throw system_error(name_);
  return static_cast<uint64_t>(at);
}

size_t Input::read_at(uint64_t offset, void* data, size_t size) {
  return read_all(name_, data, size, [&](char* out, size_t done, size_t left) {
    return pread(fd_, out, left, static_cast<off_t>(offset + done));
  });
}

void Input::seek_to(uint64_t offset) {
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw system_error(name_);
}

Input::~Input() {
  if (!is_stdin_) close(fd_);
}

size_t Input::read_up_to(void* data, size_t size) {
  return read_all(name_, data, size, [&](char* out, size_t, size_t left) { return read(fd_, out, left); });
}

void Input::read_exact(void* data, size_t size) {
  if (read_up_to(data, size) != size) throw FormatError("unexpected end of file");
}

void Input::skip(uint64_t size) {
  struct stat st {};
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t here = lseek(fd_, 0, SEEK_CUR);
    if (here >= 0) {
      if (static_cast<uint64_t>(st.st_size - here) < size) throw FormatError("unexpected end of file");
      if (lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0) throw system_error(name_);
      return;
    }
  }
  std::vector<char> buffer(1 << 16);
  while (size > 0) {
    const size_t part = size < buffer.size() ? static_cast<size_t>(size) : buffer.size();
    read_exact(buffer.data(), part);
    size -= part;
  }
}

bool Input::is_terminal() const { return isatty(fd_) == 1; }

Output Output::to_file(const std::string& path, bool overwrite, const struct stat* source) {
  Output output;
  output.path_ = path;
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe (/dev/null, a FIFO): written in place, never replaced.
    output.fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (output.fd_ < 0) throw system_error(path);
    output.owns_fd_ = true;
    return output;
  }
  if (exists && !overwrite) throw CliError(path + ": already exists (use -f to overwrite)");
  std::string temp = path + ".XXXXXX";
  output.fd_ = mkostemp(temp.data(), O_CLOEXEC);
  if (output.fd_ < 0) throw system_error(path);
  output.owns_fd_ = true;
  output.temp_path_ = temp;
  remember_temp_path(temp);
  const mode_t mode = source != nullptr ? (source->st_mode & 0777) : default_file_mode();
  if (fchmod(output.fd_, mode) != 0) throw system_error(path);  // the destructor removes it
  if (source != nullptr) {
    output.keep_source_times_ = true;
    output.times_[0] = source->st_atim;
    output.times_[1] = source->st_mtim;
    output.owner_ = source->st_uid;
    output.group_ = source->st_gid;
  }
  return output;
}

Output Output::to_stdout() {
  Output output;
  output.fd_ = STDOUT_FILENO;
  output.path_ = "(stdout)";
  return output;
}

Output Output::discard() {
  Output output;
  output.discard_ = true;
  return output;
}

Output::Output(Output&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owns_fd_(std::exchange(other.owns_fd_, false)),
      discard_(other.discard_), path_(std::move(other.path_)),
      temp_path_(std::move(other.temp_path_)), keep_source_times_(other.keep_source_times_),
      times_{other.times_[0], other.times_[1]}, owner_(other.owner_), group_(other.group_) {
  other.temp_path_.clear();
}

Output::~Output() { abandon(); }

void Output::abandon() noexcept {
  if (owns_fd_) close(fd_);
  owns_fd_ = false;
  fd_ = -1;
  if (temp_path_.empty()) return;
  unlink(temp_path_.c_str());
  temp_path_set = 0;
  temp_path_.clear();
}

void Output::write(const void* data, size_t size) {
  if (discard_) return;
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      stdout_failed = stdout_failed || fd_ == STDOUT_FILENO;
      throw system_error(path_);
    }
    in += n;
    size -= static_cast<size_t>(n);
  }
}

// Standard output is not closed here but once, at exit, after every file.
void Output::commit() {
  if (!owns_fd_) return;
  if (keep_source_times_) {
    keep_owner(fd_, owner_, group_);
    // After the last write, which would set the modification time again.
    if (futimens(fd_, times_) != 0) {
      const CliError error = system_error(path_);
      abandon();
      throw error;
    }
  }
  owns_fd_ = false;
  const bool closed = close(std::exchange(fd_, -1)) == 0;
  if (!closed || (!temp_path_.empty() && rename(temp_path_.c_str(), path_.c_str()) != 0)) {
    const CliError error = system_error(path_);
    abandon();
    throw error;
  }
  temp_path_set = 0;
  temp_path_.clear();
}

void install_interrupt_cleanup() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal_number, on_interrupt);
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void close_stdout() {
  if (close(STDOUT_FILENO) != 0 && !stdout_failed) throw system_error("(stdout)");
}

void remove_file(const std::string& path) {
  if (unlink(path.c_str()) != 0) throw system_error(path);
}

}  // namespace quibra::cli
