/*
 * Rejects damaged payloads by throwing: the layout check needs only the bytes, the end check a
 * decoder that has read the last record.
 */
#include "level1/payload_check.h"

#include <cstddef>
#include <stdexcept>

#include "entropy/ans_encoder.h"

namespace quibra {

void check_payload_layout(std::span<const uint8_t> payload) {
  if (payload.empty()) return;  // read as state 1, like an encoder with no steps
  const size_t count = payload[0];
  if (count < 1 || count > 8) {
    throw std::invalid_argument("corrupt stream: payload state length is not 1 to 8");
  }
  if (payload.size() < 1 + count || payload[1] == 0) {
    throw std::invalid_argument("corrupt stream: payload state is cut short or malformed");
  }
  // The size check above keeps this unsigned subtraction from wrapping; 12 bytes with a count of 3
  // leave 8, two whole words.
  if ((payload.size() - 1 - count) % 4 != 0) {
    throw std::invalid_argument("corrupt stream: payload does not end on a whole word");
  }
}

void check_payload_end(const AnsDecoder& decoder) {
  if (!decoder.consumed() || !is_start_state(decoder.state())) {
    throw std::invalid_argument("corrupt stream: payload does not end with the last record");
  }
}

}  // namespace quibra
