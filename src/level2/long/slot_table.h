#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "level2/model/large_pages.h"

namespace quibra::level2 {

// Bit histories of hashed contexts, 16 bytes per slot: a check byte, then the
// 15 states of one nibble's binary tree (node 1 for its first bit, 2..3 for the
// second, 4..7, 8..15). A context looks its slot up once per nibble, so one
// cache line serves four bits. Four sibling contexts, alike but for two bits
// of the byte or nibble they follow, share a 64-byte line: the line is known
// two bits before the sibling is, so the coder starts loading it two bits
// early with one load, where loading each candidate would take four. A lookup
// tries the line's four slots for its check byte (the siblings' differ in
// their low two bits); when none matches it takes the one whose first node
// was seen least (bit-history states grow with their count) and clears it.
class SlotTable {
 public:
  static constexpr size_t slot_bytes = 16;

  explicit SlotTable(int32_t bits)
      : size_((size_t{1} << bits) * slot_bytes), bytes_(allocate_large_pages(size_)) {}

  // A copy owns its slots: a primed table is copied for every block that
  // starts from it, and each block's coding must leave the original intact.
  SlotTable(const SlotTable& other) : size_(other.size_), bytes_(allocate_large_pages(size_)) {
    std::memcpy(bytes_.get(), other.bytes_.get(), size_);
  }
  SlotTable& operator=(const SlotTable&) = delete;

  const uint8_t* data() const { return bytes_.get(); }
  uint8_t* data() { return bytes_.get(); }

  // Starts loading the line find(line, ...) will look at, so that the lookups
  // of several contexts wait for memory together rather than one after another.
  void prefetch(uint32_t line) const { __builtin_prefetch(bytes_.get() + base(line)); }

  // The 16 bytes for sibling `sibling` (0..3) of line hash `line`; byte 0 is
  // the check, 1..15 the nodes.
  uint8_t* find(uint32_t line, uint32_t sibling) {
    const uint8_t check = static_cast<uint8_t>((line >> 24) ^ sibling);
    uint8_t* t = bytes_.get() + base(line);
    // The four checks compared at once: which slot holds it changes from
    // lookup to lookup, and a loop's exit would be mispredicted. The checks in
    // a line differ (a slot is only taken for a check no other slot holds),
    // but for unused slots' zeros, where any of them will do.
    const uint32_t checks = t[0] | t[slot_bytes] << 8 | t[2 * slot_bytes] << 16 | uint32_t{t[3 * slot_bytes]} << 24;
    const uint32_t x = checks ^ (check * 0x01010101u);
    const uint32_t equal = ~(((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x | 0x7F7F7F7Fu);  // bit 7 of each equal byte
    if (equal != 0) return t + (static_cast<size_t>(__builtin_ctz(equal)) >> 3) * slot_bytes;
    // A new sibling takes the least used slot: its own among the least used,
    // else the first of them. As the minimum of one key per slot (the state,
    // then the preference, then the slot) rather than a search: which slot it
    // is changes from lookup to lookup, and GCC makes the search's steps
    // branches, where a minimum of plain values is conditional moves.
    uint32_t least = ~0u;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t other = ((i ^ sibling) + 3) >> 2;  // 0 for the sibling's own slot, else 1
      least = std::min(least, uint32_t{t[i * slot_bytes + 1]} << 3 | other << 2 | i);
    }
    const size_t best = (least & 3) * slot_bytes;
    std::memset(t + best, 0, slot_bytes);
    t[best] = check;
    return t + best;
  }

 private:
  friend struct PredictorState;  // long/predictor_state.cpp
  static constexpr size_t line_bytes = 4 * slot_bytes;
  // The table is at least 64-byte aligned, so a line is one cache line.
  size_t base(uint32_t line) const { return (line * size_t{line_bytes}) & (size_ - 1); }

  size_t size_;
  std::shared_ptr<uint8_t> bytes_;  // zeroed: every slot starts unused
};

}  // namespace quibra::level2
