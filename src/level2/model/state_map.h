#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quibra::level2 {

// An adaptive probability in 32 bits: a 22-bit probability that the next bit
// is 1 and a 10-bit count. The step size falls as 1/(count + 1.5) until the
// count reaches `step_limit`, so early estimates move fast and settled ones
// stay put; the count itself grows up to `count_limit`.
constexpr uint32_t fresh_probability = uint32_t{1} << 31;  // 1/2, never seen

inline int32_t probability_p12(uint32_t e) { return static_cast<int32_t>(e >> 20); }

inline void update_probability(uint32_t& e, int bit, uint32_t count_limit, uint32_t step_limit) {
  // 2^14 / (n + 1.5), as 2^15 / (2n + 3): a table, since a division per
  // update would cost more than the rest of it.
  static constexpr std::array<int32_t, 1024> reciprocals = [] {
    std::array<int32_t, 1024> r{};
    for (int32_t n = 0; n < 1024; ++n) r[n] = 32768 / (2 * n + 3);
    return r;
  }();
  const uint32_t n = e & 1023;
  const int32_t p = static_cast<int32_t>(e >> 10);  // 22 bits
  if (n < count_limit) ++e;
  // The step is at most 2/3 of the distance, so p stays within 22 bits.
  const int64_t step = (int64_t{(bit << 22) - p} * reciprocals[std::min(n, step_limit)]) >> 14;
  e += static_cast<uint32_t>(step) << 10;
}

// A probability with a fixed step, 1/2^rate of the distance, and no count:
// for maps indexed by bit-history states, which carry the counts themselves.
// Each such entry sees thousands of bits, so a count-based step spends nearly
// all its time at its floor, and its multiply and count cost more than the
// rest of a bit's update. Without the count the 22-bit probability stands
// alone in its 32 bits (not shifted to the top as above): the step
// floor((target - p) / 2^rate) is then one arithmetic shift, where on p * 2^10
// it took the shift and a mask to clear the bits below p.
inline int32_t fixed_probability_p12(uint32_t p) { return static_cast<int32_t>(p >> 10); }

inline void update_probability_fixed(uint32_t& p, int bit, int32_t rate) {
  // The target is 0 or 2^22 and the step below the distance, so p stays
  // within 22 bits (and the difference within an int32).
  p += static_cast<uint32_t>(((bit << 22) - static_cast<int32_t>(p)) >> rate);
}

// Maps a context (a bit-history state, or a small number) to an adaptive
// probability, learnt from what followed that context so far.
class StateMap {
 public:
  explicit StateMap(size_t contexts) : table_(contexts, fresh_probability) {}

  void set(size_t context, int32_t p12) { table_[context] = static_cast<uint32_t>(p12) << 20; }

  // 12-bit probability for `context`; remembers it for update().
  int32_t p(size_t context) {
    index_ = context;
    return probability_p12(table_[context]);
  }

  void update(int bit, uint32_t limit) { update_probability(table_[index_], bit, limit, limit); }

 private:
  friend struct PredictorState;  // long/predictor_state.cpp
  std::vector<uint32_t> table_;
  size_t index_ = 0;
};

}  // namespace quibra::level2
