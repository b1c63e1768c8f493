#include "level2/long/predictor.h"

#include <algorithm>
#include <type_traits>

#include "level2/model/bit_history.h"
#include "level2/model/hash.h"
#include "level2/model/squash.h"
#include "level2/word_transform.h"

namespace quibra::level2 {

namespace {

// What kind of coded byte `c` is, for choosing the mixer's weights: a line
// break, other white space or control bytes, a byte of a word code, a letter,
// digit or underscore of a word spelt out, or punctuation. Technical text
// switches often between these (identifiers, options, indented blocks), and
// each predicts the next byte with a different mix of models.
enum ByteKind : int32_t { punctuation, spelt, space, word_code, line_break, byte_kinds };

int32_t byte_kind(uint32_t c) {
  if (c == '\n') return line_break;
  if (c <= ' ') return space;
  if (c >= 0x80) return word_code;
  return is_coded_word_byte(static_cast<uint8_t>(c)) ? spelt : punctuation;
}

// Weight sets per byte: the byte's kind, and whether the byte before it
// belongs to a word (a code or spelt out).
constexpr int32_t byte_sets = byte_kinds * 2;
// Per bit: the bits so far, and the match length in four buckets.
constexpr int32_t bit_sets = 256 * 4;

// The state maps' step: 1/256 of the distance. Against the count-based step
// (1/(n + 1.5), down to 1/1024) on the tuning texts (tools/tune_level2.sh):
// within 0.06% of its size, for 9% fewer instructions per bit.
constexpr int32_t state_map_rate = 8;

// The bit histories and state maps of the inputs learn `bit` (`next` is the
// bit's row of the bit-history transitions): order 1's state at `order1`, the
// hashed contexts' at node `node` of their slots, where p() read them (worked
// out again here rather than kept as pointers, whose stores and loads cost
// more each bit). The pointer arrays are restrict: the states are bytes, and a
// store through a byte pointer might otherwise change any pointer, so each
// would be loaded again. Always inlined into the bit loop, like update(): the
// compiler otherwise makes both calls of it.
[[gnu::always_inline]] inline void learn_bit(uint8_t* order1, uint8_t* const* __restrict slots, int32_t node,
                                            uint32_t* const* __restrict entries,
                                            const uint8_t* __restrict next, int bit) {
  update_probability_fixed(*entries[0], bit, state_map_rate);
  *order1 = next[*order1];
  for (int32_t i = 0; i + 1 < Predictor::inputs; ++i) {
    update_probability_fixed(*entries[i + 1], bit, state_map_rate);
    uint8_t* state = slots[i] + node;
    *state = next[*state];
  }
}

}  // namespace

Predictor::Predictor(std::span<uint8_t> history, int32_t table_bits)
    : history_(history),
      bit_history_(bit_history()),
      table_(table_bits),
      order1_(size_t{256} * 256, 0),
      maps_(size_t{hashed + 1} * 256),
      match_(std::max(table_bits - 2, 10)),
      mixer_(bit_sets * byte_sets, 1750),
      apm1_(256),
      apm_blocks_(uint32_t{1} << std::clamp(table_bits - 12, 0, 6)),
      apm2_(size_t{apm_blocks_} << 8) {
  const BitHistoryTables& t = bit_history();
  for (size_t i = 0; i < maps_.size(); ++i) {
    const int32_t n0 = t.zeros[i & 255];
    const int32_t n1 = t.ones[i & 255];
    maps_[i] = static_cast<uint32_t>(((n1 * 2 + 1) * 4096) / (n0 * 2 + n1 * 2 + 2)) << 20;
  }
  next_byte();
}

std::array<uint32_t, Predictor::hashed> Predictor::context_hashes(const TextContext& text) {
  const uint32_t c4 = text.c4;
  const uint32_t w = text.word_context();
  return {context_hash(1, c4 & 0xFFFF), context_hash(2, c4 & 0xFFFFFF), context_hash(3, c4), context_hash(5, w),
          context_hash(6, w, text.word1 * 0x2D7F3A65u + text.word2)};
}

// Every member is a value (the slot table copies its slots), so copied by
// the plain copy, except the history, which is the caller's, and the slots
// found for the current byte, which point into the table and move with it.
// The per-bit pointers (entries_, the mixer's weight set) are set by p()
// before anything reads them, and a primed predictor stands between bytes.
Predictor::Predictor(const Predictor& primed, std::span<uint8_t> history) : Predictor(primed) {
  history_ = history;
  for (int32_t i = 0; i < hashed; ++i) slots_[i] = table_.data() + (primed.slots_[i] - primed.table_.data());
}

void Predictor::next_byte() {
  if (position_ > 0) {
    const uint8_t c = history_[position_ - 1];
    text_.push(c);
    match_.start_byte(history_, position_);
  }
  // After the first byte, update() made these hashes a bit ago.
  hashes_ = position_ > 0 ? next_hashes_[history_[position_ - 1] & 1] : context_hashes(text_);
  const uint32_t c4 = text_.c4;
  for (int32_t i = 0; i < hashed; ++i) table_.prefetch(hashes_[i]);
  match_.look_up(history_);
  for (int32_t i = 0; i < hashed; ++i) slots_[i] = table_.find(hashes_[i]);
  match_.verify(history_);
  apm2_byte_row_ = apm2_row(apm_context(c4), 0);
  const int32_t before = byte_kind((c4 >> 8) & 0xFF);
  byte_set_ = (byte_kind(c4 & 0xFF) * 2 + (before == spelt || before == word_code)) * bit_sets;
  ahead_ = position_ < known_;
  if (ahead_) look_ahead();
}

// With the bytes known before they are coded, this byte's second-nibble slots,
// the next byte's first-nibble slots and (when known) its second-nibble slots
// load a nibble, a byte and a byte and a half ahead instead of one bit, and
// only the slots that will be used: the encoder waits less for memory. The
// hashes are the ones before_byte_end would make, so the stream is the same.
void Predictor::look_ahead() {
  const uint8_t c = history_[position_];
  match_.prefetch_known(history_, position_);
  for (int32_t i = 0; i < hashed; ++i) table_.prefetch(second_nibble_hash(hashes_[i], 16 + (c >> 4)));
  TextContext next = text_;
  next.push(c);
  next_hashes_[c & 1] = context_hashes(next);
  for (int32_t i = 0; i < hashed; ++i) table_.prefetch(next_hashes_[c & 1][i]);
  if (position_ + 1 < known_) {
    const uint8_t d = history_[position_ + 1];
    for (int32_t i = 0; i < hashed; ++i) table_.prefetch(second_nibble_hash(next_hashes_[c & 1][i], 16 + (d >> 4)));
  }
}

inline int32_t Predictor::p() {
  const int32_t n = nibble_node(partial_, bit_count_);
  int32_t inputs[mixer16_inputs];
  for (int32_t i = 0; i <= hashed; ++i) {
    const uint8_t state = i == 0 ? order1_state()[0] : slots_[i - 1][n];
    entries_[i] = &maps_[static_cast<size_t>(i) * 256 + state];
    inputs[i] = stretch(probability_p12(*entries_[i]));
  }
  inputs[hashed + 1] = match_.predict(partial_, bit_count_);
  inputs[hashed + 2] = 256;
  mixer_.set_inputs(inputs);
  // Weight sets by the last two bytes' kinds, the bits so far and how long
  // the match is: a long match deserves trust the other models cannot express.
  const int32_t m = match_.length();
  const int32_t set = byte_set_ + partial_ + 256 * (m == 0 ? 0 : m < 16 ? 1 : m < 32 ? 2 : 3);
  const int32_t mixed = std::clamp(mixer_.dot(set), -2047, 2047);
  pr_mix_ = squash(mixed);
  const int32_t p1 = apm1_.refine(mixed, static_cast<size_t>(partial_));
  // The byte's eight contexts share one block of the table: one region of
  // memory per byte instead of a cache miss per bit.
  const int32_t p2 = apm2_.refine(mixed, apm2_byte_row_ | static_cast<uint32_t>(partial_));
  // Each part is within 0..4095 (the APMs' points are 16-bit), so the mean
  // is too: only 0 needs clamping (to 1), one comparison less on the way from
  // the mix to the coder.
  pr_ = std::max((pr_mix_ + p1 + 2 * p2 + 2) >> 2, 1);
  return pr_;
}

[[gnu::always_inline]] inline void Predictor::update(int bit) {
  learn_bit(order1_state(), slots_.data(), nibble_node(partial_, bit_count_), entries_.data(),
            bit_history_.next[bit].data(), bit);
  match_.update(bit);
  mixer_.update(bit, pr_mix_, 3);
  apm1_.update(bit, 5);
  apm2_.update(bit, 5);

  partial_ = (partial_ << 1) | bit;
  ++bit_count_;
  if (bit_count_ < 7) {
    if (bit_count_ == 3) {
      if (!ahead_) before_nibble_end();
    } else if (bit_count_ == 4) {
      next_nibble();
      if (ahead_) match_.prefetch_candidate(history_);
    }
    // The second APM's table is too large for the cache: the rows the bit
    // after the next one may use (two, whichever the next bit is) load one
    // bit ahead.
    apm2_.prefetch_pair(apm2_byte_row_ | static_cast<uint32_t>(partial_ * 2));
  } else if (bit_count_ == 7) {
    before_byte_end();
  } else {
    history_[position_++] = static_cast<uint8_t>(partial_);
    partial_ = 1;
    bit_count_ = 0;
    next_byte();
    apm2_.prefetch_pair(apm2_byte_row_ | 2);
  }
}

// One bit before the nibble ends only two slots per context can follow:
// loading both now hides most of the wait at the boundary.
void Predictor::before_nibble_end() {
  for (int32_t b = 0; b < 2; ++b) {
    for (int32_t i = 0; i < hashed; ++i) table_.prefetch(second_nibble_hash(hashes_[i], partial_ * 2 + b));
  }
}

void Predictor::next_nibble() {
  uint32_t h[hashed];
  for (int32_t i = 0; i < hashed; ++i) {
    h[i] = second_nibble_hash(hashes_[i], partial_);
    table_.prefetch(h[i]);
  }
  for (int32_t i = 0; i < hashed; ++i) slots_[i] = table_.find(h[i]);
}

// The same for the next byte's first slots, for either last bit, and the
// second APM's first row.
void Predictor::before_byte_end() {
  match_.prefetch_next(history_, position_, partial_);
  for (int32_t b = 0; b < 2; ++b) {
    const uint8_t c = static_cast<uint8_t>(partial_ * 2 + b);
    if (!ahead_) {
      TextContext next = text_;
      next.push(c);
      next_hashes_[b] = context_hashes(next);
      for (int32_t i = 0; i < hashed; ++i) table_.prefetch(next_hashes_[b][i]);
    }
    apm2_.prefetch(apm2_row(apm_context((text_.c4 << 8) | c), 1));
  }
}

template <class Coder>
void Predictor::code(Coder& coder, uint8_t* data, size_t size) {
  // The bytes to code are history_'s from position_ on; an encoder or a
  // learner has them all before it starts.
  if constexpr (!std::is_same_v<Coder, Decoding>) {
    known_ = position_ + size;
    // This byte's next_byte() ran before they were known.
    ahead_ = position_ < known_;
    if (ahead_) look_ahead();
  }
  code_bytes(*this, coder, data, size);
  known_ = 0;
  ahead_ = false;
}

template void Predictor::code(Learning&, uint8_t*, size_t);
template void Predictor::code(Encoding&, uint8_t*, size_t);
template void Predictor::code(Decoding&, uint8_t*, size_t);

}  // namespace quibra::level2
