#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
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

// A stream whose text would be longer than the limit given to decompress.
struct OutputLimitError : std::length_error {
  using std::length_error::length_error;
};

// As above, but throws OutputLimitError as soon as the text would pass
// `max_size` bytes: a stream of a few bytes can stand for gigabytes, and this
// one sets aside at most `max_size` bytes for the text (working memory for the
// records grows with the text, never ahead of it).
std::string decompress(std::span<const uint8_t> stream, const Engine& engine, size_t max_size);

}  // namespace quibra
