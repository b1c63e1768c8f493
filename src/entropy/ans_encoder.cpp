#include "entropy/ans_encoder.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "entropy/divide.h"

namespace quibra {
namespace {

constexpr uint64_t top = uint64_t{1} << 63;
constexpr uint64_t word_bound = uint64_t{1} << 31;

// Appends the low 32 bits of x least significant byte first (the output is
// reversed at the end) and drops them from x.
void write_word(std::vector<uint8_t>& out, uint64_t& x) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(x >> shift));
  x >>= 32;
}

// The states that one attempt passed through, one per step coded, for at most
// the first trail_length steps.
using Trail = std::vector<uint64_t>;
constexpr size_t trail_length = size_t{1} << 16;

// Codes the steps last to first from start_state. With check set, gives up as
// soon as a symbol step that wrote a word leaves a state below 2^31 for an
// earlier step. Coding is deterministic, so an attempt that meets the trail of
// a failed attempt (the same state after the same step) would fail at the same
// step: it gives up at once instead of much later.
std::optional<std::vector<uint8_t>> code_steps(const std::vector<PendingStep>& steps,
                                               uint64_t start_state, bool check,
                                               Trail* record, const Trail* doomed) {
  std::vector<uint8_t> out;
  uint64_t x = start_state;
  for (size_t i = steps.size(), coded = 0; i-- > 0; ++coded) {
    const PendingStep& step = steps[i];
    if (step.is_raw()) {
      // A word written here leaves x >= 2^(31 - k), so the shift brings it back
      // to at least 2^31: raw steps never need the check.
      while (x >= top >> step.freq) write_word(out, x);
      x = (x << step.freq) | static_cast<uint64_t>(step.start);
    } else {
      const uint64_t f = static_cast<uint64_t>(step.freq);
      const uint64_t total = static_cast<uint64_t>(step.total);
      const uint64_t limit = divide(top, total).quotient * f;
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
      if (check && wrote && i != 0 && x < word_bound) return std::nullopt;
    }
    if (record && coded < trail_length) record->push_back(x);
    if (doomed && coded < doomed->size() && (*doomed)[coded] == x) return std::nullopt;
  }
  const int n = std::max(1, static_cast<int>(std::bit_width(x) + 7) / 8);
  for (int b = 0; b < n; ++b) out.push_back(static_cast<uint8_t>(x >> (8 * b)));
  out.push_back(static_cast<uint8_t>(n));
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

bool is_start_state(uint64_t state) {
  return state == first_start_state ||
         (state >= retry_start_state && state - retry_start_state < retry_start_count);
}

void AnsEncoder::encode_symbol(FrequencyModel& model, int32_t symbol) {
  steps_.push_back({model.cum_freq[symbol], model.freq[symbol], model.total});
  model.update(symbol);
}

void AnsEncoder::encode_value(int32_t value, FrequencyModel& model) {
  const int32_t bits = std::bit_width(static_cast<uint32_t>(value));
  encode_symbol(model, bits);
  if (bits >= 2) steps_.push_back({value & ((int32_t{1} << (bits - 1)) - 1), bits - 1, 0});
}

std::optional<std::vector<uint8_t>> AnsEncoder::finish_from(uint64_t start_state,
                                                            bool check) const {
  return code_steps(steps_, start_state, check, nullptr, nullptr);
}

std::vector<uint8_t> AnsEncoder::finish() const {
  if (auto bytes = code_steps(steps_, first_start_state, true, nullptr, nullptr)) {
    return *std::move(bytes);
  }
  // The retry states differ only in their low bits, which the first words
  // written carry away; retries after the first give up when they meet its trail.
  Trail trail;
  for (uint64_t i = 0; i < retry_start_count; ++i) {
    const bool first = i == 0;
    if (auto bytes = code_steps(steps_, retry_start_state + i, true, first ? &trail : nullptr,
                                first ? nullptr : &trail)) {
      return *std::move(bytes);
    }
  }
  throw std::runtime_error(
      "AnsEncoder::finish: no start state lets the decoder follow these steps");
}

}  // namespace quibra
