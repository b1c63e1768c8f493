#pragma once
#include <cstdint>

namespace quibra {

// The coder's state is 64 bits wide and moves 32-bit words to and from the
// payload: between steps it lies in [word_bound, 2^63), and a state below
// word_bound takes in (decoder) or has given out (encoder) one word.
inline constexpr uint64_t word_bound = uint64_t{1} << 31;

// The encoder codes from state 1 when it can, and otherwise from one of the
// retry states 2^32 .. 2^32 + 255. The decoder ends in the state the encoder
// started from, so a clean end of stream is a consumed buffer in one of these.
inline constexpr uint64_t first_start_state = 1;
inline constexpr uint64_t retry_start_state = uint64_t{1} << 32;
inline constexpr uint64_t retry_start_count = 256;
bool is_start_state(uint64_t state);

}  // namespace quibra
