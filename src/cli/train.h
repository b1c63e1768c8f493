#pragma once
#include "cli/options.h"

namespace quibra::cli {

// quibra --train FILE... -o NAME: a level 2 dictionary from the files, each
// one sample. Returns the exit status; errors name the file.
int train(const Options& options);

}  // namespace quibra::cli
