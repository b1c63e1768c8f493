#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "level2/model/hash.h"
#include "level2/model/state_map.h"

namespace quibra::level2::short_model {

// The small model for short texts and what it starts from. A text of a hundred
// bytes cannot teach a model much, so almost all it knows comes from a state
// trained beforehand: the built-in prior (English) or a dictionary (the user's
// own samples). That state is a set of read-only tables used in place by every
// call; a call keeps what it learns in a small overlay of its own.
//
// Context tables hold slots of 16 entries: entry 0 is a check (16 bits of the
// context hash), entries 1..15 the nodes of one nibble's binary tree, so one
// lookup per context and nibble serves four bits. A hash has two candidate
// slots, side by side in one cache line.
//
// Every constant below, and the model's arithmetic (short/predictor.h and the
// shared parts in level2/model/), fixes the built-in prior
// (src/level2/data/short_prior.bin): change one and the prior must be made
// again by tools/prior/make_prior.sh, with a new `format` byte, and streams
// get new tags (docs/level2-format.md).
static_assert(std::endian::native == std::endian::little, "the tables are read in place as little-endian");

// Order 1, 2, 3 and 4 of the coded bytes, the word so far, the word with the
// one before. No order 0: beside order 1 it only costs time.
constexpr int32_t contexts = 6;
constexpr std::array<int32_t, contexts> slot_bits = {13, 16, 16, 15, 15, 15};
// The contexts a table of more than a few lines holds, and those whose being
// seen before picks the mixer's weights.
constexpr int32_t first_large = 1;
constexpr std::array<int32_t, 4> telling = {1, 2, 3, 5};
constexpr int32_t slot_entries = 16;
constexpr int32_t inputs = contexts + 1;  // and a bias
// Weight sets: the bits of the byte so far, by how many of the longer contexts
// (orders 2-4, the word pair) were seen before.
constexpr int32_t mixer_sets = 5 * 256;
// APM contexts: for each context one per bit width of an entry's count
// (0..10), which learns what a probability seen that often is worth. No APM
// on the mixer's output: the prior's would have learnt on entries that step
// slower than a call's, so it would misjudge a call's mix.
constexpr int32_t count_widths = 11;
constexpr int32_t apm_contexts = contexts * count_widths;
constexpr int32_t apm_points = 33;
// A coded length n is sent as bit_width(n) down a binary tree of 64 leaves,
// then the bits below its leading one at even odds.
constexpr int32_t length_nodes = 64;

// Count limit of a context entry: its step falls as 1/(count + 1.5) while the
// count is below a step limit, so an estimate averages what its context saw.
// The trainer learning the prior has no lower step limit; a call's text is
// its own best guide, so a call steps at least 1/(5 + 1.5) whatever the prior
// saw, and a dictionary learns its samples with a step limit of 10: both
// must outweigh a prior learnt from far more text than theirs. The count
// goes on growing either way: its bit width picks the APM that tells what a
// probability seen that often is worth.
constexpr uint32_t entry_limit = 1020;
constexpr uint32_t call_step_limit = 5;
constexpr uint32_t dictionary_step_limit = 10;

constexpr size_t slot_count(int32_t i) { return size_t{1} << slot_bits[static_cast<size_t>(i)]; }

constexpr size_t table_entries() {
  size_t n = 0;
  for (int32_t i = 0; i < contexts; ++i) n += slot_count(i) * slot_entries;
  return n;
}

// A trained entry (22-bit probability of a 1, 10-bit count, as the model
// learns it) keeps 12 bits of probability and 4 of count when saved: the
// count's bit width, expanded back to the middle of its range.
inline uint16_t quantize(uint32_t e) {
  const uint32_t n = e & 1023;
  return static_cast<uint16_t>((static_cast<uint32_t>(probability_p12(e)) << 4) | static_cast<uint32_t>(std::bit_width(n)));
}

inline uint32_t expand(uint16_t q) {
  const uint32_t width = q & 15u;
  const uint32_t n = width == 0 ? 0 : (1u << (width - 1)) + ((1u << (width - 1)) >> 1);
  return (uint32_t{q} >> 4 << 20) | n;
}

// A saved slot of 16 entries expanded at once (entry 0, the check, as it is):
// what expand() gives, computed so that the compiler makes vector code of it.
// A call expands a slot for every context and nibble it meets, and expand()'s
// shift by a width varies per entry, which the vector units of plain x86-64
// cannot do; 2^width is instead built as the float whose exponent is width.
// Then (3 * 2^width) >> 2 is 0 for width 0, and 2^(width-1) + 2^(width-2) above.
inline void expand_slot(const uint16_t* saved, uint32_t* slot) {
  for (int32_t k = 0; k < slot_entries; ++k) {
    const uint32_t q = saved[k];
    const auto power = static_cast<uint32_t>(static_cast<int32_t>(std::bit_cast<float>(((q & 15u) + 127u) << 23)));
    slot[k] = (q >> 4 << 20) | ((power + power * 2) >> 2);
  }
  slot[0] = saved[0];
}

// The saved state: "QBP" and a format byte, then the tables in this order, all
// little-endian, then a 32-bit checksum of everything before it.
//   uint16 context slots (table_entries())   int32 mixer weights (sets * inputs)
//   uint16 APM points (contexts * points)    uint16 length-tree probabilities
constexpr uint8_t format = 2;
constexpr size_t header_bytes = 4;
constexpr size_t mixer_offset = header_bytes + table_entries() * 2;
constexpr size_t apm_offset = mixer_offset + size_t{mixer_sets} * inputs * 4;
constexpr size_t lengths_offset = apm_offset + size_t{apm_contexts} * apm_points * 2;
constexpr size_t checksum_offset = lengths_offset + size_t{length_nodes} * 2;
constexpr size_t state_bytes = checksum_offset + 4;

// A saved state seen in place. The bytes must outlive the view and be 4-byte
// aligned.
struct StateView {
  std::array<const uint16_t*, contexts> slots{};
  const int32_t* mixer = nullptr;
  const uint16_t* apm = nullptr;
  const uint16_t* lengths = nullptr;
};

class BadState : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The saved states' check (model/hash.h).
using level2::checksum;

// Checks the header, size and checksum; BadState names what is wrong.
StateView view_state(std::span<const uint8_t> bytes);
// The same for a state whose data_check the build recorded after checking
// its checksum (the built-in prior): XXH3 reads the 7.6 MB in a third of
// the checksum's time, which a small file's command would otherwise spend.
StateView view_state(std::span<const uint8_t> bytes, uint64_t recorded_check);

}  // namespace quibra::level2::short_model
