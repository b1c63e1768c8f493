/*
 * Supplies predictors that already know the primer. state() makes one per table size on first
 * request and keeps it for sharing; start() gives the caller a predictor of its own over its own
 * history, made from the shared one or, for the saved table size, loaded from the saved bytes
 * without building the shared one.
 */
#include "level2/primer.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "level2/long/predictor.h"
#include "level2/long/predictor_state.h"
#include "level2/model/coding.h"

namespace quibra::level2 {

// The predictor writes each byte it codes into its history, so it learns
// from a copy of the primer of its own, which it keeps pointing to.
struct Primer::State {
  // Stays declared before the predictor, which is constructed over these bytes.
  std::vector<uint8_t> history;
  Predictor predictor;

  State(std::span<const uint8_t> bytes, int32_t table_bits, std::span<const uint8_t> saved)
      : history(bytes.begin(), bytes.end()), predictor(history, table_bits) {
    if (!saved.empty()) {
      load_state(predictor, saved);
      return;
    }
    Learning learning;
    predictor.code(learning, history.data(), history.size());
  }
};

Primer::Primer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

// Only the span is kept, and start() reads it on each call for this size, so its bytes must
// outlive the primer.
Primer::Primer(std::vector<uint8_t> bytes, int32_t saved_bits, std::span<const uint8_t> saved)
    : bytes_(std::move(bytes)), saved_bits_(saved_bits), saved_(saved) {}

Primer::~Primer() = default;

const Predictor& Primer::state(int32_t table_bits) const {
  if (table_bits < min_table_bits || table_bits > max_table_bits) throw std::invalid_argument("no such table size");
  const auto k = static_cast<size_t>(table_bits - min_table_bits);
  // Threads asking for the same size wait for one build; if it throws, the next call tries again.
  std::call_once(made_[k], [&] {
    const std::span<const uint8_t> saved = table_bits == saved_bits_ ? saved_ : std::span<const uint8_t>();
    states_[k] = std::make_unique<State>(bytes_, table_bits, saved);
  });
  return states_[k]->predictor;
}

std::unique_ptr<Predictor> Primer::start(int32_t table_bits, std::span<uint8_t> history) const {
  if (table_bits != saved_bits_ || saved_.empty()) return std::make_unique<Predictor>(state(table_bits), history);
  auto predictor = std::make_unique<Predictor>(history, table_bits);
  load_state(*predictor, saved_);
  return predictor;
}

int32_t long_table_bits(uint64_t length) {
  // A length of 1000 has bit width 10 and asks for 11, 1024 asks for 12, and 0 asks for 1, all
  // before the clamp.
  const int32_t need = static_cast<int32_t>(std::bit_width(length)) + 1;
  return std::clamp(need, min_table_bits, max_table_bits);
}

}  // namespace quibra::level2
