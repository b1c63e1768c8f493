#pragma once
#include <cstddef>
#include <cstdint>

namespace quibra {

// Symbols of kind_model: what one group of the payload codes.
enum class TokenKind : int32_t { SameExpert = 0, OtherExpert = 1, Literal = 2, Repeat = 3 };

// Symbols of separator_model.
enum class SeparatorKind : int32_t { Space = 0, Empty = 1, Bytes = 2 };

// A kind or case class as the symbol its model codes.
template <typename Kind>
constexpr int32_t symbol_of(Kind kind) {
  return static_cast<int32_t>(kind);
}

// length_model has 16 symbols, so a literal text or an explicit separator holds
// at most 2^15 - 1 bytes; position_model has 16 symbols too.
constexpr int32_t max_coded_length = 32767;

// The header's record count is read back as a signed 32-bit number.
constexpr size_t max_records = 2147483647;
constexpr int32_t max_capacity = 32768;

}  // namespace quibra
