#pragma once
// compress with a look inside, for the fault search (bench/) and tests.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace quibra {

struct CodingReport {
  // Codings of the text with one group in its other form that it took to find
  // one the decoder follows (entropy/fault_cure.h); 0 for almost every text.
  size_t recodings = 0;
};

// compress, reporting how it went.
std::vector<uint8_t> compress_reporting(std::string_view text, const Engine& engine, CodingReport& report);

// The stream of `text` with the group whose first step is `first_step` (one of
// groups_with_other_form) coded in its other form; throws std::runtime_error if
// no start state codes that.
std::vector<uint8_t> compress_with_other_form(std::string_view text, const Engine& engine, size_t first_step);

// The first steps of the groups of `text` that have another form, in order.
std::vector<size_t> groups_with_other_form(std::string_view text, const Engine& engine);

}  // namespace quibra
