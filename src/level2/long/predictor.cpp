#include "level2/long/predictor.h"

#include <algorithm>
#include <type_traits>

#include "level2/model/bit_history.h"
#include "level2/model/hash.h"
#include "level2/model/large_pages.h"
#include "level2/model/squash.h"
#include "level2/word_transform.h"

namespace quibra::level2 {

namespace {

// What kind of coded byte `c` is, for choosing the mixer's weights: a line
// break, a word's end (the mark after its code), other white space or
// control bytes, a byte of a word code, a letter, digit or underscore of a
// word spelt out, or punctuation. Technical text switches often between
// these (identifiers, options, indented blocks), and each predicts the next
// byte with a different mix of models.
enum ByteKind : int32_t { punctuation, spelt, space, word_code, line_break, word_end, byte_kinds };

int32_t byte_kind(uint32_t c) {
  if (c == '\n') return line_break;
  if (c == LongContext::mark) return word_end;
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
[[gnu::always_inline]] inline void learn_bit(uint8_t* order1, uint8_t* const* __restrict slots, size_t node,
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

// Which four letters (folded to lower case) a word byte's word context
// groups it with: folding keeps a letter's low two bits, so its siblings'
// folded forms are siblings too.
constexpr uint32_t folded_group(uint8_t c) { return static_cast<uint8_t>(lower_byte(static_cast<char>(c))) >> 2; }

// Siblings alike in whether they belong to a word (and in whether they
// begin one, see two_bits_to_byte) have the same lines (see context_lines):
// they share c >> 2 (orders 2-4, and the word context between words), and
// word bytes among them their folded_group (case folding moves a letter by
// 32, and the bytes beside A and Z in their groups, '@' and '[', are not
// word bytes).
static_assert([] {
  for (uint32_t c = 0; c < 256; ++c) {
    const auto a = static_cast<uint8_t>(c);
    for (uint32_t b = 0; b < 4; ++b) {
      const auto d = static_cast<uint8_t>((c & ~3u) | b);
      if (is_coded_word_byte(a) && is_coded_word_byte(d) && folded_group(a) != folded_group(d)) return false;
    }
  }
  return true;
}());

}  // namespace

Predictor::Predictor(std::span<uint8_t> history, int32_t table_bits)
    : history_(history),
      bit_history_(bit_history()),
      table_(table_bits),
      order1_(populated<std::vector<uint8_t>>(size_t{256} * 256)),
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
    maps_[i] = static_cast<uint32_t>(((n1 * 2 + 1) * 4096) / (n0 * 2 + n1 * 2 + 2)) << 10;
  }
  // The first byte follows as if after a zero byte.
  begin_byte(context_lines(text_, 0), 0, apm2_row(apm_context(text_.text.c4), 0));
}

// The contexts are those of the text with `c` pushed (orders 2-4, the word
// so far, that with the two words before it), each written so that the low
// two bits of `c` are left out. A word's hash after a letter is made of the
// word before it and the letter's folded_group, so the word context still
// folds case. After a word's last byte the contexts are those after its mark
// (orders 2-4 ending with it, the word just ended alone and with the word
// before it), in a hash space of their own.
std::array<uint32_t, Predictor::hashed> Predictor::context_lines(const LongContext& text, uint8_t c) {
  const TextContext& before = text.before(c);
  const uint32_t c4 = (before.c4 << 8) | c;
  if (text.ends_word(c)) {
    const uint32_t word = context_hash(8, context_hash(5, before.word, folded_group(c)));
    return {context_hash(10, (c4 & 0xFF) >> 2), context_hash(11, (c4 & 0xFFFF) >> 2),
            context_hash(12, (c4 & 0xFFFFFF) >> 2), word, context_hash(6, word, before.word1)};
  }
  // Between words the word context is the byte before the next word, and the
  // word just ended becomes the word before. Selects rather than branches:
  // which it is changes too often to predict.
  const bool in_word = is_coded_word_byte(c);
  const bool ended = !in_word && before.word != 0;
  const uint32_t w = context_hash(in_word ? 5 : 7, in_word ? before.word : c >> 2, in_word ? folded_group(c) : 0);
  const uint32_t words = ended ? before.word * 0x2D7F3A65u + before.word1 : before.word1 * 0x2D7F3A65u + before.word2;
  return {context_hash(1, (c4 & 0xFFFF) >> 2), context_hash(2, (c4 & 0xFFFFFF) >> 2), context_hash(3, c4 >> 2),
          w, context_hash(6, w, words)};
}

// Every member is a value (the slot table copies its slots), so copied by
// the plain copy, except the history, which is the caller's, and the slots
// found for the current byte, which point into the table and move with it.
// The per-bit pointers (the mixer's weight set, the APMs' points that learn)
// are set by p() before anything reads them, and a primed predictor stands
// between bytes.
Predictor::Predictor(const Predictor& primed, std::span<uint8_t> history) : Predictor(primed) {
  history_ = history;
  for (int32_t i = 0; i < hashed; ++i) slots_[i] = table_.data() + (primed.slots_[i] - primed.table_.data());
}

void Predictor::next_byte() {
  const uint8_t c = history_[position_ - 1];
  text_.push(c);
  match_.start_byte(history_, position_);
  // update() made these lines two bits ago, and before_byte_end these rows
  // one bit ago.
  begin_byte(next_lines_[c & 3], c & 3, apm2_next_rows_[c & 1]);
}

// The byte's first-nibble slots from its contexts' `lines` (with `sibling`,
// the last byte's low two bits), and what else depends only on the bytes
// before it. The lines are loading already: two_bits_to_byte or look_ahead
// started them (all but the first byte's, which waits once).
[[gnu::always_inline]] inline void Predictor::begin_byte(const std::array<uint32_t, hashed>& lines, uint32_t sibling,
                                                         size_t apm2_byte_row) {
  match_.look_up(history_);
  for (int32_t i = 0; i < hashed; ++i) {
    slots_[i] = table_.find(lines[i], sibling);
    hashes_[i] = context_of(lines[i], sibling);
  }
  match_.verify(history_);
  apm2_byte_row_ = apm2_byte_row;
  const uint32_t c4 = text_.text.c4;
  const int32_t before = byte_kind((c4 >> 8) & 0xFF);
  byte_set_ = (byte_kind(c4 & 0xFF) * 2 + (before == spelt || before == word_code)) * bit_sets;
  ahead_ = position_ < known_;
  if (ahead_) look_ahead();
}

// With the bytes known before they are coded, the next byte's first-nibble
// line and (when known) its second-nibble line load a byte and a byte and a
// half ahead instead of two bits: the encoder waits less for memory. The
// lines are the ones two_bits_to_byte would make, so the stream is the same.
// This byte's second-nibble line the look_ahead of the byte before loaded,
// or (for the first byte known) code().
void Predictor::look_ahead() {
  const uint8_t c = history_[position_];
  match_.prefetch_known(history_, position_);
  std::array<uint32_t, hashed>& next = next_lines_[c & 3];
  next = context_lines(text_, c);
  for (int32_t i = 0; i < hashed; ++i) table_.prefetch(next[i]);
  if (position_ + 1 < known_) {
    const uint8_t d = history_[position_ + 1];
    for (int32_t i = 0; i < hashed; ++i) table_.prefetch(second_nibble_hash(context_of(next[i], c & 3), 4 + (d >> 6)));
  }
}

inline Predictor::Byte Predictor::start_byte() {
  return {.order1 = &order1_[(text_.text.c4 & 0xFF) << 8],
          .slots = slots_,
          .entries = {},
          .maps = maps_.data(),
          .expected = match_.expected_byte(),
          .sets = byte_set_ + match_.length_sets(),
          .mix = Mixer16Inputs(),
          .pr_mix = 2048,
          .node = 1};
}

[[gnu::always_inline]] inline int32_t Predictor::p(Byte& byte, int32_t i, int32_t partial) {
  const size_t n = byte.node;
  // The order-1 table is larger than the first-level cache: the next bit's
  // two states (side by side) start loading while this bit is coded, which
  // takes that load off the chain from one bit to the next. Masked to this
  // row, which only the byte's last bit leaves (for a row not known yet).
  __builtin_prefetch(byte.order1 + ((2 * partial) & 255));
  int32_t inputs[mixer16_inputs];
  for (int32_t k = 0; k <= hashed; ++k) {
    const uint8_t state = k == 0 ? byte.order1[partial] : byte.slots[k - 1][n];
    byte.entries[k] = byte.maps + static_cast<size_t>(k) * 256 + state;
    inputs[k] = stretch(fixed_probability_p12(*byte.entries[k]));
  }
  inputs[hashed + 1] = 0;
  inputs[hashed + 2] = 256;
  byte.mix = pack_mixer16_inputs(inputs);
  // The match's input is 0 without a match: its lane is written only with
  // one, after the packing, so that no branch parts the stretches' loads
  // from their lanes' inserts (which then take them from memory).
  if (byte.expected >= 0) byte.mix = with_mixer16_input<hashed + 1>(byte.mix, match_.predict(byte.expected, i));
  // Weight sets by the last two bytes' kinds, the bits so far and how long
  // the match is: a long match deserves trust the other models cannot express.
  const int32_t mixed = std::clamp(mixer_.dot(byte.mix, byte.sets + partial), -2047, 2047);
  byte.pr_mix = squash(mixed);
  // Both APMs refine the mix: where it falls among their points is worked
  // out once.
  const ApmSpot spot = apm_spot(mixed);
  const int32_t p1 = apm1_.refine(spot, static_cast<size_t>(partial));
  // The byte's eight contexts share one block of the table: one region of
  // memory per byte instead of a cache miss per bit.
  const int32_t p2 = apm2_.refine(spot, apm2_byte_row_ | static_cast<uint32_t>(partial));
  // Each part is within 0..4095 (the APMs' points are 16-bit), so the mean
  // is too: only 0 needs clamping (to 1), one comparison less on the way from
  // the mix to the coder.
  return std::max((byte.pr_mix + p1 + 2 * p2 + 2) >> 2, 1);
}

[[gnu::always_inline]] inline void Predictor::update(Byte& byte, int32_t i, int32_t partial, int bit) {
  learn_bit(byte.order1 + partial, byte.slots.data(), byte.node, byte.entries.data(), bit_history_.next[bit].data(),
            bit);
  if (byte.expected >= 0) {
    match_.update(bit);
    if (bit != ((byte.expected >> (7 - i)) & 1)) {
      match_.drop();
      byte.expected = -1;
      byte.sets = byte_set_;
    }
  }
  mixer_.update(byte.mix, bit, byte.pr_mix, 3);
  apm1_.update(bit, 5);
  apm2_.update(bit, 5);

  partial = partial * 2 + bit;
  byte.node = byte.node * 2 + static_cast<size_t>(bit);
  if (i == 1) {
    if (!ahead_) two_bits_to_nibble(partial);
  } else if (i == 3) {
    next_nibble(partial);
    byte.slots = slots_;
    byte.node = 1;
  } else if (i == 5) {
    if (!ahead_) two_bits_to_byte(partial);
  }
  if (i < 6) {
    // The second APM's table is too large for the cache: the rows the bit
    // after the next one may use (two, whichever the next bit is) load one
    // bit ahead.
    apm2_.prefetch_pair(apm2_byte_row_ | static_cast<uint32_t>(partial * 2));
  } else if (i == 6) {
    before_byte_end(partial);
  } else {
    history_[position_++] = static_cast<uint8_t>(partial);
    next_byte();
    apm2_.prefetch_pair(apm2_byte_row_ | 2);
  }
}

// Two bits before the nibble ends the second nibble's line is known: loading
// it now hides most of the wait at the boundary.
void Predictor::two_bits_to_nibble(int32_t partial) {
  for (int32_t i = 0; i < hashed; ++i) table_.prefetch(second_nibble_hash(hashes_[i], partial));
}

// The lines are loading already: two_bits_to_nibble or look_ahead started
// them. The match model's next entry starts loading too.
void Predictor::next_nibble(int32_t partial) {
  for (int32_t i = 0; i < hashed; ++i) {
    slots_[i] = table_.find(second_nibble_hash(hashes_[i], partial >> 2), static_cast<uint32_t>(partial & 3));
  }
  if (ahead_) {
    match_.prefetch_candidate(history_);
  } else {
    match_.prefetch_line(history_, position_, partial);
  }
}

// The same for the next byte's first-nibble lines, for each of its four
// possible ends (siblings in one line but where the byte's kind or case
// changes with its last two bits).
void Predictor::two_bits_to_byte(int32_t partial) {
  const auto first = static_cast<uint8_t>(partial << 2);
  next_lines_[0] = context_lines(text_, first);
  for (int32_t i = 0; i < hashed; ++i) table_.prefetch(next_lines_[0][i]);
  // The siblings' lines differ only where the low two bits change whether
  // the byte belongs to a word (word bytes among them share their folded
  // group, see folded_group) or whether the byte begins a word (a case
  // flag), which decides whether the mark before it stays. Siblings alike
  // in both share all five lines. Whether a byte ends a word is the same
  // for all four.
  const bool word = is_coded_word_byte(first);
  const bool begins = text_.begins_word(first);
  for (uint32_t b = 1; b < 4; ++b) {
    const auto c = static_cast<uint8_t>(first | b);
    if (is_coded_word_byte(c) == word && text_.begins_word(c) == begins) {
      next_lines_[b] = next_lines_[0];
    } else {
      next_lines_[b] = context_lines(text_, c);
      for (int32_t i = 0; i < hashed; ++i) {
        if (next_lines_[b][i] != next_lines_[0][i]) table_.prefetch(next_lines_[b][i]);
      }
    }
  }
}

// One bit before the byte ends: the match model's next entry (which
// look_ahead found when the byte is known) and the second APM's first row,
// for either last bit.
void Predictor::before_byte_end(int32_t partial) {
  if (!ahead_) match_.prefetch_next(history_, position_, partial);
  for (int32_t b = 0; b < 2; ++b) {
    const uint8_t c = static_cast<uint8_t>(partial * 2 + b);
    apm2_next_rows_[b] = apm2_row(apm_context(text_.c4_after(c)), 0);
    apm2_.prefetch(apm2_next_rows_[b] | 1);
  }
}

template <class Coder>
void Predictor::code(Coder& coder, uint8_t* data, size_t size) {
  // The bytes to code are history_'s from position_ on; an encoder or a
  // learner has them all before it starts.
  if (!std::is_same_v<Coder, Decoding>) {
    known_ = position_ + size;
    // This byte's next_byte() ran before they were known.
    ahead_ = position_ < known_;
    if (ahead_) {
      two_bits_to_nibble(4 + (history_[position_] >> 6));
      look_ahead();
    }
  }
  code_bytes(*this, coder, data, size);
  known_ = 0;
  ahead_ = false;
}

template void Predictor::code(Learning&, uint8_t*, size_t);
template void Predictor::code(Encoding&, uint8_t*, size_t);
template void Predictor::code(Decoding&, uint8_t*, size_t);

}  // namespace quibra::level2
