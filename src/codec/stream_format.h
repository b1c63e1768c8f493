#pragma once
#include <cstdint>

namespace quibra {

// Symbols of kind_model: what one group of the payload codes.
enum TokenKind : int32_t { SameExpert = 0, OtherExpert = 1, Literal = 2, Repeat = 3 };

// Symbols of separator_model.
enum SeparatorKind : int32_t { Space = 0, Empty = 1, Bytes = 2 };

// length_model has 16 symbols, so a literal text or an explicit separator holds
// at most 2^15 - 1 bytes; position_model has 16 symbols too.
constexpr int32_t max_coded_length = 32767;
constexpr int32_t max_capacity = 32768;

}  // namespace quibra
