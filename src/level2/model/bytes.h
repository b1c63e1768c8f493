#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quibra::level2 {

// Every number in level 2's stream, dictionary and saved-state headers is a
// little-endian u32, whatever the machine.
inline void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void write_u32(std::span<uint8_t> out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The caller has checked that four bytes are there.
inline uint32_t read_u32(std::span<const uint8_t> in, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{in[at + i]} << (8 * i);
  return v;
}

}  // namespace quibra::level2
