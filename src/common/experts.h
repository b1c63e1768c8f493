#pragma once
#include <cstdint>

namespace quibra {

// The vocabulary is dealt out among this many experts. The same number sizes
// the router table (rows and columns), the alphabet of the expert model and the
// vocabulary's slots (experts * capacity), so it is one fact for all of them.
inline constexpr int32_t expert_count = 32;

// The expert of every text that is not a vocabulary word (literals, mixed case).
inline constexpr int32_t fallback_expert = expert_count - 1;

}  // namespace quibra
