#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "level2/model/large_pages.h"

namespace quibra::level2 {

// Bit histories of hashed contexts: per slot a check byte and the 15 states
// of one nibble's binary tree (node 1 for its first bit, 2..3 for the second,
// 4..7, 8..15). A context looks its slot up once per nibble, so one cache
// line serves four bits. Four sibling contexts, alike but for two bits of the
// byte or nibble they follow, share a 64-byte line: the line is known two
// bits before the sibling is, so the coder starts loading it two bits early
// with one load, where loading each candidate would take four. A line holds
// its four slots' checks side by side in its first four bytes, then each
// slot's 15 states, so that a lookup compares the four checks with one load.
// A lookup tries them for its check byte (the siblings' differ in their low
// two bits); when none matches it takes the slot whose first node was seen
// least (bit-history states grow with their count) and clears it.
class SlotTable {
 public:
  // Bytes per slot: its check and its states. A slot find() gives starts at
  // most size - slot_bytes into the table (the last slot's node 15 is the
  // table's last byte): the bound a saved state's slots are checked against.
  static constexpr size_t slot_bytes = 16;

  explicit SlotTable(int32_t bits)
      : size_((size_t{1} << bits) * slot_bytes), line_mask_(size_ / line_bytes - 1),
        bytes_(allocate_large_pages(size_)) {}

  // A copy owns its slots: a primed table is copied for every block that
  // starts from it, and each block's coding must leave the original intact.
  SlotTable(const SlotTable& other)
      : size_(other.size_), line_mask_(other.line_mask_), bytes_(allocate_large_pages(size_)) {
    std::memcpy(bytes_.get(), other.bytes_.get(), size_);
  }
  SlotTable& operator=(const SlotTable&) = delete;

  const uint8_t* data() const { return bytes_.get(); }
  uint8_t* data() { return bytes_.get(); }

  // Starts loading the line find(line, ...) will look at, so that the lookups
  // of several contexts wait for memory together rather than one after another.
  void prefetch(uint32_t line) const { __builtin_prefetch(line_at(line)); }

  // The states of sibling `sibling` (0..3) of line hash `line`: nodes 1..15
  // at [1] to [15] ([0] is not the slot's).
  uint8_t* find(uint32_t line, uint32_t sibling) {
    const uint32_t check = ((line >> 24) ^ sibling) & 0xFF;
    uint8_t* t = line_at(line);
    // The four checks compared at once: which slot holds it changes from
    // lookup to lookup, and a loop's exit would be mispredicted. A byte of x
    // is zero where the check matches; subtracting 1 from every byte sets
    // bit 7 of a zero byte, and of the bytes above it that the borrow passes
    // through, so the lowest bit set is the first matching slot exactly: a
    // byte below it, not zero and with no borrow coming in, has bit 7 in
    // x - 1 only where it has it in x. The checks in a line differ (a slot
    // is only taken for a check no other slot holds) but for unused slots'
    // zeros, where the first is taken. Most lookups (about 85%) hit.
    uint32_t checks;
    std::memcpy(&checks, t, sizeof checks);
    const uint32_t x = checks ^ (check * 0x01010101u);
    const uint32_t equal = (x - 0x01010101u) & ~x & 0x80808080u;
    if (equal != 0) [[likely]] return states(t, static_cast<uint32_t>(std::countr_zero(equal)) >> 3);
    // A new sibling takes the least used slot: its own among the least used,
    // else the first of them. As the minimum of one key per slot (the state,
    // then the preference, then the slot) rather than a search: which slot it
    // is changes from lookup to lookup, and GCC makes the search's steps
    // branches, where a minimum of plain values is conditional moves. Every
    // slot's key is taken as if it were another's; the sibling's own, one
    // less in its preference, is below that key, so the minimum is the same.
    uint32_t least = uint32_t{states(t, sibling)[1]} << 3 | sibling;
    for (uint32_t i = 0; i < 4; ++i) least = std::min(least, uint32_t{states(t, i)[1]} << 3 | 4 | i);
    const uint32_t best = least & 3;
    uint8_t* slot = states(t, best);
    std::memset(slot + 1, 0, nodes);
    t[best] = static_cast<uint8_t>(check);
    return slot;
  }

 private:
  friend struct PredictorState;  // long/predictor_state.cpp
  static constexpr size_t line_bytes = 4 * slot_bytes;
  static constexpr uint32_t nodes = slot_bytes - 1;
  static_assert(std::endian::native == std::endian::little, "find() reads slot i's check as byte i of a word");

  // The table is at least 64-byte aligned, so a line is one cache line.
  uint8_t* line_at(uint32_t line) const { return bytes_.get() + (line & line_mask_) * line_bytes; }
  // Slot i of the line at t as find() gives it, node n at [n]: its 15
  // states follow the four checks and the states of the slots before it.
  static uint8_t* states(uint8_t* t, uint32_t i) { return t + 4 + i * nodes - 1; }

  size_t size_;
  size_t line_mask_;  // lines - 1
  std::shared_ptr<uint8_t> bytes_;  // zeroed: every slot starts unused
};

}  // namespace quibra::level2
