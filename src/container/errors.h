#pragma once
#include <stdexcept>

namespace quibra::container {

// Compressed data that is not a valid quibra file; the message names no file, the
// command puts the input's name in front of it.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that ends before its trailer ("unexpected end of file"): the Python
// package raises EOFError for it, as bz2 does, where the command reports it as
// any other damage.
struct TruncatedError : FormatError {
  TruncatedError() : FormatError("unexpected end of file") {}
};

}  // namespace quibra::container
