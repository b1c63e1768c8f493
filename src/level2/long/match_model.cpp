#include "level2/long/match_model.h"

#include <algorithm>

namespace quibra::level2 {

namespace {

// Match lengths above 15 share a bucket per power of two: beyond a few words
// the exact length says little more about the next byte.
int32_t length_bucket(int32_t length) {
  if (length < 16) return length;
  int32_t b = 16;
  for (int32_t l = length >> 4; l > 1 && b < 63; l >>= 1) ++b;
  return b;
}

}  // namespace

void MatchModel::start_byte(std::span<const uint8_t> history, size_t position) {
  const uint8_t c = history[position - 1];
  if (length_ > 0 && expected_ == c) {
    ++source_;
    if (length_ < max_length) ++length_;
  } else {
    length_ = 0;
  }
  candidate_ = 0;
  position_ = 0;
  if (position < static_cast<size_t>(min_length)) return;
  // prefetch_next worked it out while the byte had one bit to go.
  slot_ = next_slots_[c & 1];
  position_ = position;
}

// These three helpers are forced inline into the byte steps below, which
// otherwise call them: a call each on the decoder's way from one byte to
// the next.
[[gnu::always_inline]] inline uint32_t MatchModel::leading_hash(std::span<const uint8_t> history, size_t position) {
  uint32_t h = 0;
  for (size_t i = position + 1 - min_length; i < position; ++i) h = (h + history[i] + 1) * 0x2F0B4C93u;
  return h;
}

[[gnu::always_inline]] inline uint32_t MatchModel::slot_after(uint32_t h, uint32_t byte) const {
  const uint32_t g = (h + (byte >> 4) + 1) * 0x2F0B4C93u;
  return (((g ^ (g >> 15)) << 4) | (byte & 15)) & static_cast<uint32_t>(last_.size() - 1);
}

[[gnu::always_inline]] inline void MatchModel::prefetch_text(std::span<const uint8_t> history, size_t candidate) const {
  if (candidate > 0) {
    __builtin_prefetch(history.data() + candidate - 1);
    __builtin_prefetch(history.data() + candidate - std::min<size_t>(candidate, max_verify));
  }
}

void MatchModel::prefetch_line(std::span<const uint8_t> history, size_t position, int32_t partial) {
  if (position + 1 < static_cast<size_t>(min_length)) return;
  next_line_ = slot_after(leading_hash(history, position), (static_cast<uint32_t>(partial) << 4) & 0xFF);
  __builtin_prefetch(&last_[next_line_]);
}

void MatchModel::prefetch_next(std::span<const uint8_t> history, size_t position, int32_t partial) {
  if (position + 1 < static_cast<size_t>(min_length)) return;
  for (uint32_t b = 0; b < 2; ++b) {
    // slot_after(leading_hash(history, position), byte) for the byte's eight
    // bits: its line is made of the first four, the same as prefetch_line's
    // (the table has at least 16 entries, so the low four bits are kept).
    next_slots_[b] = next_line_ | (((static_cast<uint32_t>(partial) << 1) | b) & 15);
    // No store to the table comes between this load and look_up's.
    prefetch_text(history, last_[next_slots_[b]]);
  }
}

void MatchModel::prefetch_known(std::span<const uint8_t> history, size_t position) {
  known_slot_ = -1;
  if (position + 1 < static_cast<size_t>(min_length)) return;
  const uint32_t slot = slot_after(leading_hash(history, position), history[position]);
  // The entry prefetch_next would work out for the known last bit.
  next_slots_[history[position] & 1] = slot;
  known_slot_ = slot;
  __builtin_prefetch(&last_[slot]);
}

void MatchModel::prefetch_candidate(std::span<const uint8_t> history) {
  if (known_slot_ < 0) return;
  // No store to the table comes between this load and look_up's: this is the
  // candidate look_up will verify.
  prefetch_text(history, last_[static_cast<size_t>(known_slot_)]);
  known_slot_ = -1;
}

void MatchModel::look_up(std::span<const uint8_t> history) {
  if (position_ == 0) return;
  if (length_ == 0) {
    candidate_ = last_[slot_];
    prefetch_text(history, candidate_);
  }
  last_[slot_] = static_cast<uint32_t>(position_);
}

void MatchModel::verify(std::span<const uint8_t> history) {
  if (candidate_ > 0) {
    int32_t n = 0;
    while (n < max_verify && static_cast<size_t>(n) < candidate_ &&
           history[candidate_ - 1 - n] == history[position_ - 1 - n]) {
      ++n;
    }
    if (n >= min_length) {
      length_ = n;
      source_ = candidate_;
    }
  }
  if (length_ > 0) expected_ = history[source_];
  set_length_rows();
}

void MatchModel::set_length_rows() {
  map_row_ = length_bucket(length_) * 2;
  const int32_t m = length_;
  length_sets_ = 256 * (m == 0 ? 0 : m < 16 ? 1 : m < 32 ? 2 : 3);
}

}  // namespace quibra::level2
