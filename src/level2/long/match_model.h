#pragma once
#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "level2/model/large_pages.h"
#include "level2/model/squash.h"
#include "level2/model/state_map.h"

namespace quibra::level2 {

// Allocates on 64-byte boundaries, so that 16 entries of a uint32_t table
// are one cache line.
template <class T>
struct LineAligned {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};
  LineAligned() = default;
  template <class U>
  LineAligned(const LineAligned<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
  void deallocate(T* p, size_t) { ::operator delete(p, alignment); }
  bool operator==(const LineAligned&) const = default;
};

// Finds the last place where the latest `min_length` bytes occurred before and
// predicts that the byte which followed them then follows now, bit by bit, with
// a confidence learnt per match length. The history is the text coded so far
// (the encoder's input, or the decoder's output).
class MatchModel {
 public:
  static constexpr int32_t min_length = 6;
  static constexpr int32_t max_length = 65535;
  // A new match is verified backwards over at most this many bytes, so one
  // lookup costs a bounded time whatever the text; longer matches still grow
  // byte by byte.
  static constexpr int32_t max_verify = 64;

  explicit MatchModel(int32_t bits) : last_(populated<decltype(last_)>(size_t{1} << bits)), map_(64 * 2) {}

  // After byte `position - 1` of `history` is known, in three steps with
  // other work between them: each of the first two starts a load the next
  // needs (the table entry, then the candidate's bytes), so these cache
  // misses overlap the context table's instead of following them.
  void start_byte(std::span<const uint8_t> history, size_t position);
  void look_up(std::span<const uint8_t> history);
  // While byte `position` has four bits to go (its first four are `partial`,
  // with a leading 1): starts loading the line of the table that holds the
  // entry start_byte will read, whichever the last four bits.
  void prefetch_line(std::span<const uint8_t> history, size_t position, int32_t partial);
  // Later in the same byte, while it has one bit to go (its first seven are
  // `partial`, with a leading 1): works out from prefetch_line's line the
  // table entry start_byte will read for either last bit, and starts loading
  // the text at both entries' positions, where look_up may verify a new match.
  void prefetch_next(std::span<const uint8_t> history, size_t position, int32_t partial);
  void verify(std::span<const uint8_t> history);
  // For a coder that knows byte `position` before coding it (an encoder):
  // works out the table entry start_byte will read after that byte (so
  // prefetch_next is not needed) and starts loading it, and, some bits later,
  // the text that entry points at, where look_up will verify a new match.
  void prefetch_known(std::span<const uint8_t> history, size_t position);
  void prefetch_candidate(std::span<const uint8_t> history);

  // The byte the match predicts, -1 for none: read once per byte by the bit
  // loop, which checks each coded bit against it.
  int32_t expected_byte() const { return length_ > 0 ? expected_ : -1; }
  // Stretched prediction for bit i (0 the most significant) of `expected`,
  // whose bits before it were the coded ones; then update() learns the
  // coded bit. Small enough to inline: the rest of the match model stays out
  // of the bit loop.
  int32_t predict(int32_t expected, int32_t i) {
    return stretch(map_.p(static_cast<size_t>(map_row_ + ((expected >> (7 - i)) & 1))));
  }
  void update(int bit) { map_.update(bit, 1023); }
  // A coded bit differed from the expected byte's: the match ends.
  void drop() {
    length_ = 0;
    length_sets_ = 0;
  }

  // The match length in four buckets (none, below 16, below 32, longer),
  // times 256: the mixer's weight sets by length. Kept beside the length,
  // which changes only between bytes or when the match fails, rather than
  // worked out on every bit.
  int32_t length_sets() const { return length_sets_; }

 private:
  friend struct PredictorState;  // long/predictor_state.cpp
  // The hash of the min_length - 1 bytes before byte `position`, and the
  // table entry for them followed by `byte`: the line by all but the byte's
  // low four bits, the entry within it by those, so the line is known half a
  // byte before the entry.
  static uint32_t leading_hash(std::span<const uint8_t> history, size_t position);
  uint32_t slot_after(uint32_t h, uint32_t byte) const;

  void prefetch_text(std::span<const uint8_t> history, size_t candidate) const;
  // After the byte's match length is settled: the rows of map_ and the
  // weight sets it selects.
  void set_length_rows();

  std::vector<uint32_t, LineAligned<uint32_t>> last_;  // hash of min_length bytes -> position after them
  StateMap map_;
  size_t position_ = 0;  // of the byte to predict; 0 before min_length bytes
  uint32_t slot_ = 0;  // entry of last_ for the newest min_length bytes
  // prefetch_line's entry with the low four bits 0: the line, made of the
  // byte's first four bits, that prefetch_next completes with the last four.
  uint32_t next_line_ = 0;
  uint32_t next_slots_[2] = {};  // slot_ after the next byte, by its last bit
  int64_t known_slot_ = -1;  // prefetch_known's entry, -1 for none
  size_t candidate_ = 0;  // where they occurred before, to verify; 0 for none
  size_t source_ = 0;  // position the match predicts from
  int32_t length_ = 0;
  int32_t map_row_ = 0;  // map_'s two rows for length_: its bucket times 2
  int32_t length_sets_ = 0;  // length_sets()
  int32_t expected_ = 0;
};

// Match lengths above 15 share a bucket per power of two: beyond a few words
// the exact length says little more about the next byte.
inline int32_t match_length_bucket(int32_t length) {
  if (length < 16) return length;
  int32_t b = 16;
  for (int32_t l = length >> 4; l > 1 && b < 63; l >>= 1) ++b;
  return b;
}

// The steps are inline: the predictor's byte steps, their one caller each,
// run them once a byte, and a call each would add to the decoder's way from
// one byte to the next.
inline uint32_t MatchModel::leading_hash(std::span<const uint8_t> history, size_t position) {
  uint32_t h = 0;
  for (size_t i = position + 1 - min_length; i < position; ++i) h = (h + history[i] + 1) * 0x2F0B4C93u;
  return h;
}

inline uint32_t MatchModel::slot_after(uint32_t h, uint32_t byte) const {
  const uint32_t g = (h + (byte >> 4) + 1) * 0x2F0B4C93u;
  return (((g ^ (g >> 15)) << 4) | (byte & 15)) & static_cast<uint32_t>(last_.size() - 1);
}

inline void MatchModel::prefetch_text(std::span<const uint8_t> history, size_t candidate) const {
  if (candidate > 0) {
    __builtin_prefetch(history.data() + candidate - 1);
    __builtin_prefetch(history.data() + candidate - std::min<size_t>(candidate, max_verify));
  }
}

inline void MatchModel::start_byte(std::span<const uint8_t> history, size_t position) {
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

inline void MatchModel::look_up(std::span<const uint8_t> history) {
  if (position_ == 0) return;
  if (length_ == 0) {
    candidate_ = last_[slot_];
    prefetch_text(history, candidate_);
  }
  last_[slot_] = static_cast<uint32_t>(position_);
}

inline void MatchModel::verify(std::span<const uint8_t> history) {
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

inline void MatchModel::set_length_rows() {
  map_row_ = match_length_bucket(length_) * 2;
  const int32_t m = length_;
  length_sets_ = 256 * (m == 0 ? 0 : m < 16 ? 1 : m < 32 ? 2 : 3);
}

inline void MatchModel::prefetch_line(std::span<const uint8_t> history, size_t position, int32_t partial) {
  if (position + 1 < static_cast<size_t>(min_length)) return;
  next_line_ = slot_after(leading_hash(history, position), (static_cast<uint32_t>(partial) << 4) & 0xFF);
  __builtin_prefetch(&last_[next_line_]);
}

inline void MatchModel::prefetch_next(std::span<const uint8_t> history, size_t position, int32_t partial) {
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

inline void MatchModel::prefetch_known(std::span<const uint8_t> history, size_t position) {
  known_slot_ = -1;
  if (position + 1 < static_cast<size_t>(min_length)) return;
  const uint32_t slot = slot_after(leading_hash(history, position), history[position]);
  // The entry prefetch_next would work out for the known last bit.
  next_slots_[history[position] & 1] = slot;
  known_slot_ = slot;
  __builtin_prefetch(&last_[slot]);
}

inline void MatchModel::prefetch_candidate(std::span<const uint8_t> history) {
  if (known_slot_ < 0) return;
  // No store to the table comes between this load and look_up's: this is the
  // candidate look_up will verify.
  prefetch_text(history, last_[static_cast<size_t>(known_slot_)]);
  known_slot_ = -1;
}

}  // namespace quibra::level2
