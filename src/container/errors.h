#pragma once
#include <stdexcept>

namespace quibra::cli {

// Compressed data that is not a valid quibra file; the message names no file, the
// command puts the input's name in front of it.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace quibra::cli
