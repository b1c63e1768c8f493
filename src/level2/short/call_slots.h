#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "level2/short/layout.h"

namespace quibra::level2::short_model {

// Every context's input to the mixer for each count width and probability of
// an entry (context_input() of the state's APM), in rows by context and
// width. Calls never change the APM, so this is worked out once per state
// rather than as three dependent lookups per context and bit. A row holds the
// 12-bit probabilities in steps of 4, each at the middle of its step: 135 KB
// stay in cache where the 540 KB of every probability would not.
constexpr int32_t input_shift = 2;
constexpr size_t input_row = 4096 >> input_shift;
std::vector<int16_t> call_inputs(const StateView& state);

// What one call learns, over a saved state it reads in place and never
// changes: the slots the text has touched, copied from the state (or fresh)
// on first use into a small open-addressing table sized for the text. Any
// number of calls may share one state. The table's memory is the thread's,
// reused from call to call (a fresh allocation per call costs more than a
// short text's coding), so a thread holds one CallSlots at a time.
class CallSlots {
 public:
  static constexpr bool learns = false;  // the mixer and the APM stay as saved

  // A text of `coded_bytes` bytes looks up at most two slots per context and
  // byte. Beyond `max_capacity` slots a long text stops learning new
  // contexts (it reads them from the state and forgets what they learn), so
  // a call's memory stays bounded whatever the text.
  static constexpr size_t max_capacity = size_t{1} << 17;

  // `inputs` is call_inputs(state).
  CallSlots(const StateView& state, const int16_t* inputs, size_t coded_bytes);

  // Starts loading the saved slots find(context, h) may read, so that the
  // contexts of a byte wait for memory together.
  void prefetch(int32_t context, uint32_t h) const {
    const uint16_t* table = state_.slots[static_cast<size_t>(context)];
    __builtin_prefetch(table + (h >> (32 - slot_bits[static_cast<size_t>(context)]) & ~size_t{1}) * slot_entries);
  }
  uint32_t* find(int32_t context, uint32_t h);
  const int32_t* mixer() const { return state_.mixer; }
  uint32_t step_limit() const { return call_step_limit; }
  int32_t input(int32_t context, int32_t width, int32_t p12) const {
    return inputs_[static_cast<size_t>(context * count_widths + width) * input_row + static_cast<size_t>(p12 >> input_shift)];
  }

 private:
  void load(int32_t context, uint32_t h, uint32_t* slot) const;

  const StateView& state_;
  const int16_t* inputs_;
  size_t mask_;
  size_t used_ = 0;
  size_t limit_;
  uint64_t* places_;  // context hash << 32 | slot number + 1; 0 for an empty place
  uint32_t* slots_;   // the slots, in the order they were first used
  std::array<std::array<uint32_t, slot_entries>, contexts> spare_{};  // when the table is full
};

}  // namespace quibra::level2::short_model
