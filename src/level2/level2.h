#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quibra::level2 {

// Level 2: a context-mixing coder, slower than level 1 and smaller on
// documents. A stream is self-describing: the text's length and checksum,
// then the arithmetic-coded bytes.
std::vector<uint8_t> compress(std::string_view text);

// Refuses damaged, truncated or over-long input with a DamagedStream (or
// TruncatedStream, both std::runtime_error); memory stays within a fixed
// multiple of the stream's size plus the model's tables.
std::string decompress(std::span<const uint8_t> stream);

class DamagedStream : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quibra::level2
