#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quibra {

// The repeat search's map from a pair of record ids (first << 32 | second) to
// an ordinal, looked up once per searched record. Open addressing with linear
// probing in one array of slots, at most half full, hashed by one multiply:
// a lookup is a multiply, a shift and, nearly always, one slot's load, where a
// general map spent several times that on every record.
//
// restart keeps the slots of the last text when they are no larger than the
// new one can need, so that a long text after another long one neither
// allocates nor grows its table again.
class PairMap {
 public:
  // No pair of record ids is this key: record ids stay below max_records.
  static constexpr uint64_t empty_key = UINT64_MAX;

  // Empties the map for a text of `records` records (at most records - 1
  // distinct pairs).
  void restart(size_t records);
  // The value of `key`, after storing `value` under it if it was absent; tells
  // whether it was.
  std::pair<int32_t*, bool> try_emplace(uint64_t key, int32_t value);
  // Fetches the slot where a lookup of `key` starts.
  void prefetch(uint64_t key) const { __builtin_prefetch(&slots_[home(key)]); }
  size_t size() const { return size_; }
  size_t capacity() const { return slots_.size(); }

 private:
  struct Slot {
    uint64_t key;
    int32_t value;
  };
  // Fibonacci hashing: the top bits of the product mix both record ids.
  size_t home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> shift_); }
  void grow();

  std::vector<Slot> slots_;  // a power of two of them
  int shift_ = 64;           // 64 - log2 of the capacity
  size_t size_ = 0;
};

}  // namespace quibra
