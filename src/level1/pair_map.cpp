#include "level1/pair_map.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace quibra {

namespace {

// A short text's table starts at most this large and grows as needed.
constexpr size_t initial_capacity = 8192;
constexpr size_t least_capacity = 16;

}  // namespace

void PairMap::restart(size_t records) {
  // At most half full, a table this large never grows for the text.
  const size_t most = std::bit_ceil(std::max(2 * records, least_capacity));
  const size_t start = std::min(most, initial_capacity);
  if (slots_.size() < start || slots_.size() > most) slots_.resize(start);
  // Emptied as bytes, which the library fills in wide stores: storing the
  // empty slots one by one cost a short text's call about 300 instructions
  // more. Every key then reads empty_key, and an empty slot's value is never
  // read (an insertion writes the whole slot).
  static_assert(empty_key == UINT64_MAX && std::is_trivially_copyable_v<Slot>);
  std::memset(slots_.data(), 0xff, slots_.size() * sizeof(Slot));
  shift_ = 64 - std::countr_zero(slots_.size());
  size_ = 0;
}

std::pair<int32_t*, bool> PairMap::try_emplace(uint64_t key, int32_t value) {
  const size_t mask = slots_.size() - 1;
  for (size_t s = home(key);; s = (s + 1) & mask) {
    Slot& slot = slots_[s];
    if (slot.key == key) return {&slot.value, false};
    if (slot.key == empty_key) {
      if (2 * (size_ + 1) > slots_.size()) {
        grow();
        return try_emplace(key, value);
      }
      slot = Slot{key, value};
      ++size_;
      return {&slot.value, true};
    }
  }
}

void PairMap::grow() {
  std::vector<Slot> old(2 * slots_.size(), Slot{empty_key, 0});
  old.swap(slots_);
  shift_ = 64 - std::countr_zero(slots_.size());
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.key == empty_key) continue;
    size_t s = home(slot.key);
    while (slots_[s].key != empty_key) s = (s + 1) & mask;
    slots_[s] = slot;
  }
}

}  // namespace quibra
