#include "entropy/ans_encoder.h"

#include <algorithm>
#include <bit>

#include "entropy/divide.h"

namespace quibra {
namespace {

constexpr uint64_t top = uint64_t{1} << 63;  // the divided bound of half_range_quotient

// Appends the low 32 bits of x least significant byte first (the output is
// reversed at the end) and drops them from x.
void write_word(std::vector<uint8_t>& out, uint64_t& x) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(x >> shift));
  x >>= 32;
}

using namespace ans_packing;

PendingStep unpack(PackedStep packed, const std::vector<PendingStep>& wide_steps) {
  const uint64_t b = packed.bits;
  if (b & wide_flag) return wide_steps[b & ~wide_flag];
  const auto total = static_cast<int32_t>(b >> (2 * field_bits));
  if (total == 0) return {static_cast<int32_t>(static_cast<uint32_t>(b)), static_cast<int32_t>(b >> 32), 0};
  return {static_cast<int32_t>(b & field_mask), static_cast<int32_t>((b >> field_bits) & field_mask), total};
}

// The states that one attempt passed through, one per step coded, for at most
// the first trail_length steps.
using Trail = std::vector<uint64_t>;
constexpr size_t trail_length = size_t{1} << 16;

// How one attempt ended: coded (the payload appended to the output), or given
// up at the step numbered `fault`.
struct Attempt {
  bool coded;
  size_t fault;
};

// Codes the steps last to first from start_state and appends the payload to
// `out`. With check set, gives up as soon as a symbol step that wrote a word
// leaves a state below 2^31 for an earlier step, and leaves `out` as it was.
// Coding is deterministic, so an attempt that meets the trail of a failed
// attempt (the same state after the same step) would fail at the same step: it
// gives up at once instead of much later. Only retries keep or follow a trail,
// so the first attempt, nearly always the only one, is compiled without the
// two tests per step (`trails` false: record and doomed are null).
template <bool trails>
Attempt code_steps(const std::vector<PackedStep>& steps, const std::vector<PendingStep>& wide_steps,
                   uint64_t start_state, bool check, Trail* record, const Trail* doomed,
                   std::vector<uint8_t>& out) {
  const size_t base = out.size();
  const auto give_up = [&](size_t step) {
    out.resize(base);
    return Attempt{false, step};
  };
  // At most one word per step, and few steps write one.
  out.reserve(base + steps.size() + 16);
  uint64_t x = start_state;
  for (size_t i = steps.size(), coded = 0; i-- > 0; ++coded) {
    const PendingStep step = unpack(steps[i], wide_steps);
    if (step.is_raw()) {
      // A word written here leaves x >= 2^(31 - k), so the shift brings it back
      // to at least 2^31: raw steps never need the check.
      while (x >= top >> step.freq) write_word(out, x);
      x = (x << step.freq) | static_cast<uint64_t>(step.start);
    } else {
      const uint64_t f = static_cast<uint64_t>(step.freq);
      const uint64_t total = static_cast<uint64_t>(step.total);
      const uint64_t limit = half_range_quotient(total) * f;
      bool wrote = false;
      while (x >= limit) {
        write_word(out, x);
        wrote = true;
      }
      const auto [q, rest] = divide(x, f);
      x = q * total + rest + static_cast<uint64_t>(step.start);
      // Steps that write no word never lower the state, so checking the steps
      // that do is enough. The last step coded (i == 0) leaves the final state,
      // which the decoder takes without renormalising.
      if (check && wrote && i != 0 && x < word_bound) return give_up(i);
    }
    if constexpr (trails) {
      if (record && coded < trail_length) record->push_back(x);
      if (doomed && coded < doomed->size() && (*doomed)[coded] == x) return give_up(i);
    }
  }
  const int n = std::max(1, static_cast<int>(std::bit_width(x) + 7) / 8);
  for (int b = 0; b < n; ++b) out.push_back(static_cast<uint8_t>(x >> (8 * b)));
  out.push_back(static_cast<uint8_t>(n));
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(base), out.end());
  return {true, 0};
}

}  // namespace

bool is_start_state(uint64_t state) {
  return state == first_start_state ||
         (state >= retry_start_state && state - retry_start_state < retry_start_count);
}

void AnsEncoder::record_wide(PendingStep step) {
  wide_steps_.push_back(step);
  steps_.push_back({wide_flag | (wide_steps_.size() - 1)});
}

std::optional<std::vector<uint8_t>> AnsEncoder::finish_from(uint64_t start_state,
                                                            bool check) const {
  std::vector<uint8_t> out;
  if (!code_steps<false>(steps_, wide_steps_, start_state, check, nullptr, nullptr, out).coded) return std::nullopt;
  return out;
}

std::optional<size_t> AnsEncoder::finish(std::vector<uint8_t>& out) const {
  const Attempt first = code_steps<false>(steps_, wide_steps_, first_start_state, true, nullptr, nullptr, out);
  if (first.coded) return std::nullopt;
  // The retry states differ only in their low bits, which the first words
  // written carry away; retries after the first give up when they meet its trail.
  Trail trail;
  for (uint64_t i = 0; i < retry_start_count; ++i) {
    const bool leader = i == 0;
    if (code_steps<true>(steps_, wide_steps_, retry_start_state + i, true, leader ? &trail : nullptr,
                   leader ? nullptr : &trail, out)
            .coded) {
      return std::nullopt;
    }
  }
  return first.fault;
}

}  // namespace quibra
