#pragma once
#include <cstdint>
#include <string>

#include "dedup/history.h"
#include "dedup/reference.h"

namespace quibra::dedup {

// The decompressor's side: the text of a block of `size` bytes from its
// literals and references, appended to `history` (the file's text before the
// block). Throws ReferenceError when the parts cannot make `size` bytes or a
// reference reaches before the file's text or beyond the window; a block
// that fails leaves `history` unusable for later blocks (the reader stops at
// the first failure anyway).
std::string rebuild(History& history, const Block& block, uint32_t size);

}  // namespace quibra::dedup
