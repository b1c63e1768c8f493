/*
 * Keeps what one text learns apart from the shared saved state. The constructor sizes and clears
 * this thread's place table; find() probes it by hash, and on a miss load() fills a new slot from
 * the saved table or with fresh probabilities. Once the slots run out, new hashes get a
 * per-context spare.
 */
#include "level2/short/call_slots.h"

#include <algorithm>
#include <bit>

#include "level2/short/predictor.h"

namespace quibra::level2::short_model {

namespace {

struct Scratch {
  std::vector<uint64_t> places;
  std::vector<uint32_t> slots;
};

thread_local Scratch scratch;

}  // namespace

std::vector<int16_t> call_inputs(const StateView& state) {
  std::vector<int16_t> inputs(size_t{contexts} * count_widths * input_row);
  size_t unused;
  for (int32_t i = 0; i < contexts; ++i) {
    for (int32_t width = 0; width < count_widths; ++width) {
      int16_t* row = inputs.data() + static_cast<size_t>(i * count_widths + width) * input_row;
      for (int32_t k = 0; k < static_cast<int32_t>(input_row); ++k) {
        // Entry 3 stands for probabilities 12..15 and is worked out at 14.
        const int32_t p12 = (k << input_shift) + (1 << input_shift) / 2;
        row[k] = static_cast<int16_t>(context_input(state.apm, i, width, p12, unused));
      }
    }
  }
  return inputs;
}

CallSlots::CallSlots(const StateView& state, const int16_t* inputs, size_t coded_bytes)
    : state_(state), inputs_(inputs) {
  // Twice the most slots the text can touch (two per context and byte, and
  // the first byte's), so probes stay short; most texts touch far fewer.
  const size_t need = (2 * coded_bytes + 2) * contexts * 2;
  const size_t capacity = std::min(std::bit_ceil(std::max<size_t>(need, 64)), max_capacity);
  mask_ = capacity - 1;
  // At most half the places fill, so a probe in find() always meets an empty one and ends.
  limit_ = capacity / 2;
  scratch.places.assign(capacity, 0);
  if (scratch.slots.size() < limit_ * slot_entries) scratch.slots.resize(limit_ * slot_entries);
  places_ = scratch.places.data();
  slots_ = scratch.slots.data();
}

void CallSlots::load(int32_t context, uint32_t h, uint32_t* slot) const {
  const uint16_t* table = state_.slots[static_cast<size_t>(context)];
  const size_t index = h >> (32 - slot_bits[static_cast<size_t>(context)]);
  const uint16_t check = static_cast<uint16_t>(h);
  // The hash may sit in either slot of a pair: index 6 tries 6, then 7; index 7 tries 7, then 6.
  for (size_t candidate : {index, index ^ 1}) {
    const uint16_t* saved = table + candidate * slot_entries;
    if (saved[0] == check) {
      expand_slot(saved, slot);
      return;
    }
  }
  slot[0] = check;
  std::fill(slot + 1, slot + slot_entries, fresh_probability);
}

uint32_t* CallSlots::find(int32_t context, uint32_t h) {
  for (size_t i = (h * size_t{0x9E3779B1u}) >> 7 & mask_;; i = (i + 1) & mask_) {
    const uint64_t place = places_[i];
    if (place == 0) {
      if (used_ >= limit_) break;
      uint32_t* slot = slots_ + used_ * slot_entries;
      // Slot numbers are stored from 1, so even hash 0 gives a nonzero place.
      places_[i] = uint64_t{h} << 32 | ++used_;
      load(context, h, slot);
      return slot;
    }
    if (place >> 32 == h) return slots_ + ((place & 0xFFFFFFFFu) - 1) * slot_entries;
  }
  // The context's next miss overwrites this spare, so the pointer must not be used after it.
  uint32_t* slot = spare_[static_cast<size_t>(context)].data();
  load(context, h, slot);
  return slot;
}

}  // namespace quibra::level2::short_model
