/*
 * Turns the bytes of a saved state into a StateView of pointers into those same bytes, copying
 * nothing. Both forms of view_state check the header and size first, then the contents against a
 * stored or a recorded value, and lay out the pointers last.
 */
#include "level2/short/layout.h"

#include "level2/model/bytes.h"

namespace quibra::level2::short_model {

namespace {

void check_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < header_bytes || bytes[0] != 'Q' || bytes[1] != 'B' || bytes[2] != 'P') {
    throw BadState("not a level 2 model state");
  }
  if (bytes[3] != format) throw BadState("level 2 model state of another format");
  if (bytes.size() != state_bytes) throw BadState("level 2 model state has the wrong size");
}

StateView laid_out(std::span<const uint8_t> bytes) {
  // The mixer weights are read in place as int32_t; mixer_offset is a multiple of 4, so an aligned
  // start aligns them too.
  if (reinterpret_cast<uintptr_t>(bytes.data()) % 4 != 0) throw BadState("level 2 model state is not aligned");
  StateView view;
  const auto* slots = reinterpret_cast<const uint16_t*>(bytes.data() + header_bytes);
  for (int32_t i = 0; i < contexts; ++i) {
    view.slots[static_cast<size_t>(i)] = slots;
    // Context 0 has 8192 slots of 16 entries, so context 1 starts 131072 entries further on.
    slots += slot_count(i) * slot_entries;
  }
  view.mixer = reinterpret_cast<const int32_t*>(bytes.data() + mixer_offset);
  view.apm = reinterpret_cast<const uint16_t*>(bytes.data() + apm_offset);
  view.lengths = reinterpret_cast<const uint16_t*>(bytes.data() + lengths_offset);
  return view;
}

}  // namespace

StateView view_state(std::span<const uint8_t> bytes) {
  check_header(bytes);
  if (checksum(bytes.first(checksum_offset)) != read_u32(bytes, checksum_offset)) throw BadState("level 2 model state is damaged");
  return laid_out(bytes);
}

StateView view_state(std::span<const uint8_t> bytes, uint64_t recorded_check) {
  check_header(bytes);
  if (data_check(bytes) != recorded_check) throw BadState("level 2 model state is damaged");
  return laid_out(bytes);
}

}  // namespace quibra::level2::short_model
