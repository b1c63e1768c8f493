#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "level2/model/large_pages.h"

namespace quibra::level2 {

// Bit histories of hashed contexts, 16 bytes per slot: a check byte, then the
// 15 states of one nibble's binary tree (node 1 for its first bit, 2..3 for the
// second, 4..7, 8..15). A context looks its slot up once per nibble, so one
// cache line serves four bits. A lookup tries three neighbouring slots for its
// check byte; when none matches it takes the one whose first node was seen
// least (bit-history states grow with their count) and clears it.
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

  // Starts loading the slots find(h) will look at, so that the lookups of
  // several contexts wait for memory together rather than one after another.
  void prefetch(uint32_t h) const { __builtin_prefetch(bytes_.get() + base(h)); }

  // The 16 bytes for context hash `h`; byte 0 is the check, 1..15 the nodes.
  uint8_t* find(uint32_t h) {
    const uint8_t check = static_cast<uint8_t>(h >> 24);
    const size_t base = this->base(h);
    uint8_t* t = bytes_.get();
    size_t best = base;
    for (size_t k = 0; k < 3; ++k) {
      const size_t i = base ^ (k * slot_bytes);
      if (t[i] == check) return t + i;
      if (t[i + 1] < t[best + 1]) best = i;
    }
    std::memset(t + best, 0, slot_bytes);
    t[best] = check;
    return t + best;
  }

 private:
  friend struct PredictorState;  // long/predictor_state.cpp
  // The three candidate slots (base, base ^ 16, base ^ 32) share a 64-byte
  // line: the table is at least 64-byte aligned.
  size_t base(uint32_t h) const { return (h * size_t{slot_bytes}) & (size_ - 1) & ~(slot_bytes - 1); }

  size_t size_;
  std::shared_ptr<uint8_t> bytes_;  // zeroed: every slot starts unused
};

}  // namespace quibra::level2
