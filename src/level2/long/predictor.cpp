#include "level2/long/predictor.h"

#include <algorithm>

#include "level2/model/bit_history.h"
#include "level2/model/hash.h"
#include "level2/model/squash.h"

namespace quibra::level2 {


Predictor::Predictor(std::span<uint8_t> history, int32_t table_bits)
    : history_(history),
      table_(table_bits),
      order1_(size_t{256} * 256, 0),
      maps_(hashed + 1, StateMap(256)),
      match_(std::max(table_bits - 2, 10)),
      mixer_(256 * 4, 1750),
      apm1_(256),
      apm_blocks_(uint32_t{1} << std::clamp(table_bits - 12, 0, 6)),
      apm2_(size_t{apm_blocks_} << 8) {
  const BitHistoryTables& t = bit_history();
  for (StateMap& m : maps_) {
    for (int32_t s = 0; s < 256; ++s) {
      const int32_t n0 = t.zeros[s];
      const int32_t n1 = t.ones[s];
      m.set(static_cast<size_t>(s), ((n1 * 2 + 1) * 4096) / (n0 * 2 + n1 * 2 + 2));
    }
  }
  next_byte();
}

// Every member is a value (the slot table copies its slots), so copied by
// the plain copy, except the history, which is the caller's, and the slots
// found for the current byte, which point into the table and move with it.
// The per-bit pointers (states_, the mixer's weight set) are set by p()
// before anything reads them, and a primed predictor stands between bytes.
Predictor::Predictor(const Predictor& primed, std::span<uint8_t> history) : Predictor(primed) {
  history_ = history;
  for (int32_t i = 0; i < hashed; ++i) slots_[i] = table_.data() + (primed.slots_[i] - primed.table_.data());
}

void Predictor::next_byte() {
  if (position_ > 0) {
    const uint8_t c = history_[position_ - 1];
    text_.push(c);
    match_.next_byte(history_, position_);
  }
  const uint32_t c4 = text_.c4;
  const uint32_t w = text_.word_context();
  hashes_[0] = context_hash(1, c4 & 0xFFFF);
  hashes_[1] = context_hash(2, c4 & 0xFFFFFF);
  hashes_[2] = context_hash(3, c4);
  hashes_[3] = context_hash(5, w);
  hashes_[4] = context_hash(6, w, text_.word1 * 0x2D7F3A65u + text_.word2);
  for (int32_t i = 0; i < hashed; ++i) table_.prefetch(hashes_[i]);
  for (int32_t i = 0; i < hashed; ++i) slots_[i] = table_.find(hashes_[i]);
  apm_context_ = context_hash(9, c4 & 0xFFFF);
}

int32_t Predictor::p() {
  const int32_t n = nibble_node(partial_, bit_count_);
  states_[0] = &order1_[((text_.c4 & 0xFF) << 8) | static_cast<uint32_t>(partial_)];
  for (int32_t i = 0; i < hashed; ++i) states_[i + 1] = slots_[i] + n;
  for (int32_t i = 0; i <= hashed; ++i) mixer_.add(i, stretch(maps_[i].p(*states_[i])));
  mixer_.add(hashed + 1, match_.predict(partial_, bit_count_));
  mixer_.add(hashed + 2, 256);
  // Weight sets by the bits so far and by how long the match is: a long
  // match deserves trust the other models cannot express.
  const int32_t m = match_.length();
  const int32_t mixed = std::clamp(mixer_.dot(partial_ + 256 * (m == 0 ? 0 : m < 16 ? 1 : m < 32 ? 2 : 3)), -2047, 2047);
  pr_mix_ = squash(mixed);
  const int32_t p1 = apm1_.refine(mixed, static_cast<size_t>(partial_));
  // The byte's eight contexts share one block of the table: one region of
  // memory per byte instead of a cache miss per bit.
  const int32_t p2 = apm2_.refine(mixed, apm2_row());
  pr_ = std::clamp((pr_mix_ + p1 + 2 * p2 + 2) >> 2, 1, 4095);
  return pr_;
}

void Predictor::update(int bit) {
  const BitHistoryTables& t = bit_history();
  for (int32_t i = 0; i <= hashed; ++i) {
    *states_[i] = t.next[*states_[i]][bit];
    maps_[i].update(bit, 1023);
  }
  match_.update(bit);
  mixer_.update(bit, pr_mix_, 3);
  apm1_.update(bit, 5);
  apm2_.update(bit, 5);

  partial_ = (partial_ << 1) | bit;
  ++bit_count_;
  if (bit_count_ == 8) {
    history_[position_++] = static_cast<uint8_t>(partial_);
    partial_ = 1;
    bit_count_ = 0;
    next_byte();
  } else if (bit_count_ == 4) {
    uint32_t h[hashed];
    for (int32_t i = 0; i < hashed; ++i) {
      h[i] = second_nibble_hash(hashes_[i], partial_);
      table_.prefetch(h[i]);
    }
    for (int32_t i = 0; i < hashed; ++i) slots_[i] = table_.find(h[i]);
  }
  // The second APM's table is too large for the cache: its row for the next
  // bit loads while the other models predict.
  apm2_.prefetch(apm2_row());
}

}  // namespace quibra::level2
