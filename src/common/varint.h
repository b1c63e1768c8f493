#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quibra {

// Unsigned varint: seven bits per byte, lowest group first, bit 7 set on every
// byte but the last. The writer always uses the shortest form.
inline void write_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// Reads from `position` on and leaves `position` after the last byte taken. At
// the end of the input the value is 0; a varint cut off by the end keeps the
// groups read so far. Shift counts wrap at 64, so over-long varints cannot
// shift out of range.
inline uint64_t read_varint(std::span<const uint8_t> in, size_t& position) {
  uint64_t value = 0;
  for (unsigned k = 0; position < in.size(); ++k) {
    const uint8_t byte = in[position++];
    value |= static_cast<uint64_t>(byte & 0x7F) << ((7 * k) % 64);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

}  // namespace quibra
