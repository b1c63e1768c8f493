#pragma once
#include <optional>

#include "container/file_format.h"
#include "cli/io.h"

namespace quibra::cli {

// Reads the file header of the next quibra file in `input`. Returns false at the
// end of the input, which only the first file may not reach ("not in quibra format").
bool start_member(Input& input, bool first);

// Reads and checks a block header; nothing at the end marker.
std::optional<BlockHeader> read_block_header(Input& input);

// Reads the trailer and compares it with what the blocks held.
void check_trailer(Input& input, uint64_t original_size, std::optional<uint64_t> checksum);

}  // namespace quibra::cli
