#pragma once
#include <array>
#include <cstdint>

namespace quibra::level2 {

// A bit history in one byte: how often a context saw 0 and 1, with the count
// of the bit that did not occur halved above 2 each time the other one occurs,
// so a context that changes its mind forgets quickly. State 0 is "never seen";
// states are numbered by total count, so a larger number means a context
// seen more often (the hash tables keep the slots with the larger one).
struct BitHistoryTables {
  // next[bit][state]: by the bit first, so a bit's updates index one row.
  std::array<std::array<uint8_t, 256>, 2> next{};
  std::array<uint8_t, 256> zeros{};                // n0 of each state
  std::array<uint8_t, 256> ones{};                 // n1 of each state
  int32_t count = 0;                               // states in use
};

const BitHistoryTables& bit_history();

}  // namespace quibra::level2
