#pragma once
#include <cstdint>
#include <span>

#include "entropy/ans_decoder.h"

namespace quibra {

// The stream has no checksum, but a payload written by AnsEncoder::finish has a
// fixed shape and a fixed end. These checks turn most truncations and much
// other damage into std::invalid_argument("corrupt stream: ...") instead of a
// quietly different text.

// A non-empty payload starts with a count byte of 1 to 8, then that many state
// bytes (most significant first, so the first is not 0), then whole 4-byte words.
void check_payload_layout(std::span<const uint8_t> payload);

// After the last record: every payload byte read, and the state back at one of
// the states the encoder starts from.
void check_payload_end(const AnsDecoder& decoder);

}  // namespace quibra
