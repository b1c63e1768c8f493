#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace quibra::level2 {

// The long model's state after learning a primer, as the build saves it for
// the library to load instead of learning the primer in every process
// (docs/level2-format.md, "The primed state"): which primer it learnt (the
// text's FNV-1a), the primer as the model saw it (word-coded), the table
// size, and the state as save_state wrote it, closed by their data_check.
struct PrimedState {
  uint32_t text_check = 0;
  int32_t table_bits = 0;
  std::span<const uint8_t> primer;
  std::span<const uint8_t> state;
};

std::vector<uint8_t> write_primed_state(const PrimedState& primed);

// The parts of `bytes`, pointing into it; BadPrimer ("missing" for no
// bytes, "damaged" for a wrong header, size or data check) otherwise.
PrimedState read_primed_state(std::span<const uint8_t> bytes);

}  // namespace quibra::level2
