#pragma once
#include <stdexcept>

#include "container/errors.h"

namespace quibra::cli {

using container::FormatError;

// A failure whose message already names the file it concerns ("NAME: reason").
struct CliError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An input passed over, as gzip does, with a warning ("NAME: reason -- ignored")
// rather than an error: the run goes on and ends with exit status 2.
struct Ignored : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace quibra::cli
