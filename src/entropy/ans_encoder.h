#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "entropy/ans_state.h"
#include "entropy/divide.h"
#include "entropy/frequency_model.h"

namespace quibra {

// One recorded coding step. A symbol step holds the model's start, freq and
// total from before its update; a raw-bits step has total 0 and holds its value
// in start and its bit count in freq.
struct PendingStep {
  int32_t start;
  int32_t freq;
  int32_t total;

  bool is_raw() const { return total == 0; }
};

// A PendingStep as the encoder keeps it, in 8 bytes, because a long text
// records many of them. A symbol step whose start, freq and total all lie
// below reciprocal_count puts them in 21 bits each: the codec's models stay
// below a total of 2^14, and the final pass then divides by the table with no
// test of the divisor. A raw step has total 0 and puts its value in the low
// 32 bits and its bit count above them. A step that fits neither way (only a
// model built with an enormous total makes one) sets the top bit and keeps the
// number of its entry in a side list.
struct PackedStep {
  uint64_t bits;
};

// rANS encoder: calls only record steps (and update the models as the decoder
// will); finish() codes them last to first and appends the payload bytes.
// A model's step for `symbol` before its update: a FrequencyModel's, or one of
// a fixed-size form (sized_model.h), which gives the same numbers.
inline PendingStep symbol_step(const FrequencyModel& model, int32_t symbol) {
  return {model.start(symbol), model.freq[symbol], model.total};
}
template <typename SizedModel>
PendingStep symbol_step(const SizedModel& model, int32_t symbol) {
  return {model.start(symbol), model.freq(symbol), model.total()};
}

class AnsEncoder {
 public:
  // `Model` is a FrequencyModel or a fixed-size form of one.
  template <typename Model>
  void encode_symbol(Model& model, int32_t symbol);
  template <typename Model>
  void encode_value(int32_t value, Model& model);
  // Room for `steps` steps, so that a long text's list does not grow by copying.
  void reserve(size_t steps) { steps_.reserve(steps); }
  // The number of steps recorded so far; a step's number is the count before it.
  size_t step_count() const { return steps_.size(); }
  // Forgets every step (keeping the room for them), for recording again.
  void clear() {
    steps_.clear();
    wide_steps_.clear();
  }

  // Appends to `out` the payload: every step coded from the first start state
  // that the decoder can follow. If none can, leaves `out` as it was and
  // returns the number of the step at which coding from start state 1 failed
  // (see fault_cure.h for what the caller can do about it).
  std::optional<size_t> finish(std::vector<uint8_t>& out) const;

  // Codes every step from start_state. With check set, gives up (nullopt) as
  // soon as a symbol step that wrote a word leaves a state below 2^31 for an
  // earlier step: the decoder would read the next word one step too early.
  std::optional<std::vector<uint8_t>> finish_from(uint64_t start_state, bool check) const;

 private:
  // A symbol step (total above 0 when it is packed) and a raw one: the
  // callers know which they record, so that neither pays the other's tests.
  void record_symbol(PendingStep step);
  void record_raw(int32_t value, int32_t bits);
  // The rare paths out of line, their numbers passed one by one: with a
  // step or a packed one to hand over by address, every step stored its
  // numbers on the stack first.
  void record_wide(int32_t start, int32_t freq, int32_t total);
  void push(uint64_t bits) {
    if (steps_.size() == steps_.capacity()) [[unlikely]] make_room();
    steps_.push_back({bits});
  }
  void make_room();

  std::vector<PackedStep> steps_;
  std::vector<PendingStep> wide_steps_;  // the steps that do not fit in 8 bytes
};

// The recording steps are defined here so that the compressor's loop gets them
// inlined, as the decoder's steps are: a step costs a few dozen instructions,
// and two calls and a copy of the step were a good part of them.

namespace ans_packing {
constexpr int field_bits = 21;
constexpr uint64_t field_mask = (uint64_t{1} << field_bits) - 1;
constexpr uint64_t wide_flag = uint64_t{1} << 63;

static_assert(reciprocal_count <= field_mask + 1, "a packed symbol step's numbers fit their fields");

// start, freq and total all in [0, reciprocal_count): a negative one sets the
// top bit of the union.
inline bool fits_fields(const PendingStep& step) {
  return static_cast<uint32_t>(step.start | step.freq | step.total) < reciprocal_count;
}
}  // namespace ans_packing

inline void AnsEncoder::record_symbol(PendingStep step) {
  using namespace ans_packing;
  // A total of 0 would read as a raw step: such a step goes aside, where the
  // final pass codes it as the raw step it reads as, as packed it would be.
  if (fits_fields(step) && step.total != 0) [[likely]] {
    push(static_cast<uint64_t>(step.start) | static_cast<uint64_t>(step.freq) << field_bits |
         static_cast<uint64_t>(step.total) << (2 * field_bits));
  } else {
    record_wide(step.start, step.freq, step.total);
  }
}

inline void AnsEncoder::record_raw(int32_t value, int32_t bits) {
  if (value >= 0 && bits >= 0 && bits < 64) [[likely]] {
    push(static_cast<uint64_t>(value) | static_cast<uint64_t>(bits) << 32);
  } else {
    record_wide(value, bits, 0);
  }
}

template <typename Model>
inline void AnsEncoder::encode_symbol(Model& model, int32_t symbol) {
  record_symbol(symbol_step(model, symbol));
  model.update(symbol);
}

template <typename Model>
inline void AnsEncoder::encode_value(int32_t value, Model& model) {
  const int32_t bits = std::bit_width(static_cast<uint32_t>(value));
  encode_symbol(model, bits);
  if (bits >= 2) record_raw(value & ((int32_t{1} << (bits - 1)) - 1), bits - 1);
}

}  // namespace quibra
