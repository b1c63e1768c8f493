/*
 * Trains the model's tables and writes them out as a saved state. Learning, encoding and decoding
 * all go through run(), which codes the length and then the bytes while the predictor updates this
 * Trainer through find(), mixer() and apm_entry(). Since each text changes the tables that code
 * the next, texts must be decoded in the order they were encoded, from the same starting state.
 * save() packs the full-precision entries to 16 bits.
 */
#include "level2/short/trainer.h"

#include <algorithm>
#include <cstring>

#include "level2/short/coding.h"
#include "level2/model/apm.h"
#include "level2/model/state_map.h"

namespace quibra::level2::short_model {

namespace {

// Start of a context's table, in entries: for context 2 it is (8192 + 65536) * 16 = 1179648.
size_t table_start(int32_t context) {
  size_t start = 0;
  for (int32_t i = 0; i < context; ++i) start += slot_count(i) * slot_entries;
  return start;
}

struct TrainingTree {
  std::vector<uint32_t>& entries;
  int32_t p(int32_t node) const { return probability_p12(entries[static_cast<size_t>(node)]); }
  // The step limit here is entry_limit even when training a dictionary; step_limit_ governs only
  // the context entries.
  void update(int32_t node, int bit) { update_entry(entries[static_cast<size_t>(node)], bit, entry_limit); }
};

// When learning or encoding, `coded` holds the text and the resize changes nothing. When decoding
// it arrives empty, and the length read from the stream makes the room, after the test against
// max_length.
template <class Coder>
uint64_t run(Trainer& trainer, std::vector<uint32_t>& lengths, Coder& coder, std::vector<uint8_t>& coded,
             uint64_t max_length) {
  TrainingTree tree{lengths};
  const uint64_t n = code_length(coded.size(), tree, coder);
  if (n > max_length) throw DamagedStream("a text is longer than the content allows");
  coded.resize(n);
  code_text(trainer, coder, coded.data(), coded.size());
  return n;
}

}  // namespace

Trainer::Trainer()
    : tables_(table_entries(), fresh_probability),
      mixer_(size_t{mixer_sets} * inputs, 16384),
      apm_(size_t{apm_contexts} * apm_points),
      lengths_(length_nodes, fresh_probability),
      step_limit_(entry_limit) {
  // Entry 0 of a slot is a check, not a probability. A hash whose low 16 bits are 0 therefore
  // matches an unused slot at once, and finds its nodes as fresh as a replacement would make them.
  for (int32_t i = 0; i < contexts; ++i) {
    for (size_t s = 0; s < slot_count(i); ++s) tables_[table_start(i) + s * slot_entries] = 0;
  }
  for (size_t c = 0; c < apm_contexts; ++c) apm_identity(apm_.data() + c * apm_points);
}

Trainer::Trainer(const StateView& start) : Trainer() {
  for (int32_t i = 0; i < contexts; ++i) {
    const uint16_t* saved = start.slots[static_cast<size_t>(i)];
    uint32_t* table = tables_.data() + table_start(i);
    for (size_t k = 0; k < slot_count(i) * slot_entries; ++k) {
      // Counts come back approximate: 13 was saved as bit width 4 and returns as 8 + 4 = 12. Mixer
      // weights and APM points are copied exactly.
      table[k] = k % slot_entries == 0 ? saved[k] : expand(saved[k]);
    }
  }
  std::memcpy(mixer_.data(), start.mixer, mixer_.size() * sizeof(int32_t));
  std::memcpy(apm_.data(), start.apm, apm_.size() * sizeof(uint16_t));
  for (size_t k = 0; k < lengths_.size(); ++k) lengths_[k] = expand(start.lengths[k]);
  step_limit_ = dictionary_step_limit;
}

// The top bits of the hash pick the slot, the low 16 are its check: in context 1, 0x12345678 tries
// slots 0x1234 and 0x1235 for check 0x5678. Each context has its own table, so replacing a slot
// never disturbs one the predictor holds for another context.
uint32_t* Trainer::find(int32_t context, uint32_t h) {
  uint32_t* table = tables_.data() + table_start(context);
  const size_t index = h >> (32 - slot_bits[static_cast<size_t>(context)]);
  const uint32_t check = h & 0xFFFF;
  uint32_t* a = table + index * slot_entries;
  uint32_t* b = table + (index ^ 1) * slot_entries;
  if (a[0] == check) return a;
  if (b[0] == check) return b;
  // Keep the slot whose first node has been seen more often.
  uint32_t* victim = (a[1] & 1023) <= (b[1] & 1023) ? a : b;
  // On a tie the slot the hash points to goes. Its nodes were learnt in another context, so they
  // are reset along with the check.
  victim[0] = check;
  std::fill(victim + 1, victim + slot_entries, fresh_probability);
  return victim;
}

void Trainer::learn(std::span<const uint8_t> coded) {
  // Copied because run() takes a buffer it can write to, as decoding needs.
  std::vector<uint8_t> copy(coded.begin(), coded.end());
  Learning coder;
  run(*this, lengths_, coder, copy, copy.size());
}

void Trainer::encode(std::span<const uint8_t> coded, ArithmeticEncoder& encoder) {
  std::vector<uint8_t> copy(coded.begin(), coded.end());
  Encoding coder{encoder};
  run(*this, lengths_, coder, copy, copy.size());
}

std::vector<uint8_t> Trainer::decode(ArithmeticDecoder& decoder, uint64_t max_length) {
  std::vector<uint8_t> coded;
  Decoding coder{decoder};
  run(*this, lengths_, coder, coded, max_length);
  return coded;
}

std::vector<uint8_t> Trainer::save() const {
  std::vector<uint8_t> out(state_bytes, 0);
  out[0] = 'Q';
  out[1] = 'B';
  out[2] = 'P';
  out[3] = format;
  auto* slots = reinterpret_cast<uint16_t*>(out.data() + header_bytes);
  for (size_t k = 0; k < tables_.size(); ++k) {
    // The check is kept whole, as quantize() would garble it and find() could no longer match the
    // slot. It always fits 16 bits.
    slots[k] = k % slot_entries == 0 ? static_cast<uint16_t>(tables_[k]) : quantize(tables_[k]);
  }
  std::memcpy(out.data() + mixer_offset, mixer_.data(), mixer_.size() * sizeof(int32_t));
  std::memcpy(out.data() + apm_offset, apm_.data(), apm_.size() * sizeof(uint16_t));
  auto* lengths = reinterpret_cast<uint16_t*>(out.data() + lengths_offset);
  for (size_t k = 0; k < lengths_.size(); ++k) lengths[k] = quantize(lengths_[k]);
  // Must come last: it covers every byte before it, and view_state() recomputes it over the same
  // range.
  const uint32_t sum = checksum(std::span<const uint8_t>(out.data(), checksum_offset));
  std::memcpy(out.data() + checksum_offset, &sum, 4);
  return out;
}

}  // namespace quibra::level2::short_model
