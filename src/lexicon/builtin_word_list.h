#pragma once
#include <span>

namespace quibra {

// The built-in word list as NUL-terminated text blocks, in order. Blocks are cut
// at fixed byte counts, not at line ends: the list is their concatenation.
std::span<const char* const> builtin_word_list_blocks();

}  // namespace quibra
