#pragma once
#include <string_view>

namespace quibra::container {

// Whether `text` looks like random or already-compressed bytes, which no
// level makes smaller: its bytes are near-uniform on their own and after each
// byte (order-0 and order-1 entropy of at least `incompressible_bits` bits per
// byte), and no 32 bytes of it occur twice (repeats are what the levels find
// in such data). Such a block is stored without being compressed: compressing
// it first only to find it larger took level 1 several times the memory of a
// block of English and level 2 a minute per 5 MB. Small texts never qualify:
// the entropy of a few thousand bytes reads low.
bool looks_incompressible(std::string_view text);

inline constexpr double incompressible_bits = 7.9;

}  // namespace quibra::container
