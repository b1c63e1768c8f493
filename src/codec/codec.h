#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace quibra {

// The one-shot stream of a text (docs/stream-format.md): varint record count,
// varint leading length, the leading whitespace, the rANS payload. The engine
// is only read; each call works on its own models and router copy, so calls may
// run in parallel on one engine.
std::vector<uint8_t> compress(std::string_view text, const Engine& engine);

// The text of a one-shot stream. A stream that fails the decoder's checks raises
// std::invalid_argument ("corrupt stream: ...") or std::length_error.
std::string decompress(std::span<const uint8_t> stream, const Engine& engine);

}  // namespace quibra
