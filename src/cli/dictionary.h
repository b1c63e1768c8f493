#pragma once
#include <memory>
#include <string>

#include "cli/options.h"
#include "level2/short_codec.h"

namespace quibra::cli {

// quibra --train FILE... -o NAME: a level 2 dictionary from the files, each
// one sample. Returns the exit status; errors name the file.
int train(const Options& options);

// The dictionary of -D NAME, loaded once for every file of the run; CliError
// "NAME: why" when it cannot be read or is no intact quibra dictionary.
std::shared_ptr<const level2::ShortCodec> load_dictionary(const std::string& path);

}  // namespace quibra::cli
