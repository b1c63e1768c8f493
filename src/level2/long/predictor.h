#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "level2/model/apm.h"
#include "level2/model/bit_history.h"
#include "level2/model/coding.h"
#include "level2/long/match_model.h"
#include "level2/model/hash.h"
#include "level2/model/mixer16.h"
#include "level2/long/slot_table.h"
#include "level2/model/state_map.h"
#include "level2/long/long_context.h"

namespace quibra::level2 {

// Predicts the text bit by bit (most significant first) from what came before:
// byte contexts of orders 1-4, two word contexts (the word so far alone, and
// with the two words before it) and a match model, mixed (with weights chosen
// by the bits so far, the match length and the kinds of the last two bytes)
// and refined by two APM stages. The history is the word transform's output
// without the space between two words; after a word's last byte the
// contexts are those after its end (long_context.h). Encoder and decoder run
// the same predictor over the same history, so they agree on every bit.
class Predictor {
 public:
  // The predictor writes each byte into `history` as its last bit arrives
  // (its size bounds the bytes coded); `table_bits` sizes the context table
  // (16 bytes per slot).
  Predictor(std::span<uint8_t> history, int32_t table_bits);

  // A predictor in `primed`'s state that goes on in `history`, whose first
  // primed.coded() bytes must be the ones `primed` coded (its match model
  // points into them): coding on from it gives the bits that coding those
  // bytes and then the rest with one predictor would. `primed` stays as it was.
  Predictor(const Predictor& primed, std::span<uint8_t> history);
  Predictor& operator=(const Predictor&) = delete;

  size_t coded() const { return position_; }

  // Inputs with a bit history and a state map: order 1 and the hashed contexts.
  static constexpr int32_t inputs = 6;

  // Codes `size` bytes at `data` with this predictor (code_bytes of
  // model/coding.h, for the coders there): made beside the bit steps so
  // that they are inlined into its bit loop.
  template <class Coder>
  void code(Coder& coder, uint8_t* data, size_t size);

 private:
  // Saves and loads every member (long/predictor_state.cpp).
  friend struct PredictorState;
  // Defined inline where code() is made, so only its bit loop calls them.
  template <class P, class C>
  friend void code_bytes(P& predictor, C& coder, uint8_t* data, size_t size);

  static constexpr int32_t hashed = 5;  // contexts in the slot table
  static_assert(hashed + 1 == inputs);
  static_assert(hashed + 3 == mixer16_inputs, "order 1, the hashed contexts, the match model and a bias");

  // What the bits of one byte read and change between them, held by the
  // bit loop as a local (see code_bytes).
  struct Byte {
    uint8_t* order1;  // order 1's bit histories after the last byte, by the bits so far
    std::array<uint8_t*, hashed> slots;  // this nibble's
    std::array<uint32_t*, inputs> entries;  // each input's entry for this bit
    uint32_t* maps;
    // The byte the match predicts while each bit so far agreed with it; -1
    // for none (no match, or a bit that differed).
    int32_t expected;
    int32_t sets;  // the mixer's weight sets for this byte and match length
    Mixer16Inputs mix;  // this bit's inputs to the mixer
    int32_t pr_mix;
    // nibble_node() of the bits so far, kept as the bits arrive (twice the
    // last one plus the bit, 1 again at the nibble's end): the next bit's
    // states are then one step from the coded bit instead of four.
    size_t node;
  };
  Byte start_byte();
  // 12-bit probability that bit i of the byte is 1 (in 1..4095), the bits
  // before it being `partial` (with a leading 1).
  int32_t p(Byte& byte, int32_t i, int32_t partial);
  void update(Byte& byte, int32_t i, int32_t partial, int bit);

  // Copies point into the original's table and history: only the constructor
  // above, which moves them, makes one.
  Predictor(const Predictor&) = default;

  // The line hashes of the contexts after byte `c` follows `text`: all but
  // the byte's low two bits, which pick the sibling within the line (after
  // a word's end too, whose mark is the last byte).
  static std::array<uint32_t, hashed> context_lines(const LongContext& text, uint8_t c);
  // A context's hash for this byte, from its line and sibling: what its
  // second nibble's line is made of.
  static uint32_t context_of(uint32_t line, uint32_t sibling) { return line + sibling * 0x2545F491u; }
  // The rare steps of update(), kept out of its inlined bit loop; `partial`
  // is the byte's bits so far, with a leading 1.
  void two_bits_to_nibble(int32_t partial);
  void two_bits_to_byte(int32_t partial);
  void next_nibble(int32_t partial);
  void before_byte_end(int32_t partial);
  void next_byte();
  // next_byte's steps after the history: also the first byte's, which the
  // constructor begins with no byte before it.
  void begin_byte(const std::array<uint32_t, hashed>& lines, uint32_t sibling, size_t apm2_byte_row);
  void look_ahead();
  size_t apm2_row(uint32_t context, int32_t partial) const {
    return ((context & (apm_blocks_ - 1)) << 8) | static_cast<uint32_t>(partial);
  }
  static uint32_t apm_context(uint32_t c4) { return context_hash(9, c4 & 0xFFFF); }

  std::span<uint8_t> history_;
  size_t position_ = 0;  // bytes coded
  // history_ up to here is known before it is coded (encoding and learning,
  // within code()); 0 when decoding.
  size_t known_ = 0;
  // Whether look_ahead() loaded this byte's slots and the next byte's: then
  // the steps that load them for every candidate one bit early are skipped.
  bool ahead_ = false;

  LongContext text_;
  // Looked up once: bit_history() checks on every call whether its tables
  // are built yet.
  const BitHistoryTables& bit_history_;

  SlotTable table_;
  std::vector<uint8_t> order1_;  // bit histories, [previous byte][partial]
  std::array<uint32_t, hashed> hashes_{};  // context_of() each context for this byte
  std::array<uint8_t*, hashed> slots_{};  // for the byte's first nibble, then its second
  // One state map per input (order 1 and the hashed contexts), from bit-history
  // state to probability, side by side: [input][state].
  std::vector<uint32_t> maps_;
  // The line hashes of the contexts after each possible next byte, by its
  // low two bits: made two bits before it ends (to load their lines early)
  // and taken by next_byte.
  std::array<std::array<uint32_t, hashed>, 4> next_lines_{};
  MatchModel match_;
  Mixer16 mixer_;
  Apm apm1_;
  // The second APM's blocks of 256 contexts grow with the input like the
  // context table, up to 64 (1 MiB): a short text needs few, and does not pay
  // for setting up the rest.
  uint32_t apm_blocks_;
  Apm apm2_;
  size_t apm2_byte_row_ = 0;  // the second APM's rows for this byte: by the last two bytes
  std::array<size_t, 2> apm2_next_rows_{};  // the next byte's, by its last bit
  int32_t byte_set_ = 0;  // the mixer's weight sets for this byte begin here
};

}  // namespace quibra::level2
