#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "level2/long/predictor.h"

namespace quibra::level2 {

// The long model's state between bytes as bytes, and back: every member of
// the predictor and its parts in one list (predictor_state.cpp), in the
// machine's own byte order, each part behind its length. The build saves the
// state after the built-in primer (src/level2/data), so that a process loads
// it instead of learning the primer. A change to the predictor's members must
// change that list; the tests compare a loaded state with a learnt one.
std::vector<uint8_t> save_state(const Predictor& predictor);

// `predictor` (made with the table size the state was saved with) in the
// saved state; BadPrimer if the parts' number or lengths differ from this
// build's predictor. The bytes it coded must already be in its history.
void load_state(Predictor& predictor, std::span<const uint8_t> state);

}  // namespace quibra::level2
