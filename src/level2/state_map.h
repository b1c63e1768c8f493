#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace quibra::level2 {

// Maps a context (a bit-history state, or a small number) to the probability
// that the next bit is 1, learnt from what followed that context so far. Each
// entry holds a 22-bit probability and a 10-bit count; the step size falls as
// 1/(count + 1.5) until the count reaches `limit`, so early estimates move fast
// and settled ones stay put.
class StateMap {
 public:
  explicit StateMap(size_t contexts) : table_(contexts, uint32_t{1} << 31) {}

  void set(size_t context, int32_t p12) { table_[context] = static_cast<uint32_t>(p12) << 20; }

  // 12-bit probability for `context`; remembers it for update().
  int32_t p(size_t context) {
    index_ = context;
    return static_cast<int32_t>(table_[context] >> 20);
  }

  void update(int bit, uint32_t limit) {
    uint32_t& e = table_[index_];
    const uint32_t n = e & 1023;
    const int32_t p = static_cast<int32_t>(e >> 10);  // 22 bits
    if (n < limit) ++e;
    const int32_t target = bit << 22;
    // The step is at most 2/3 of the distance, so p stays within 22 bits.
    const int64_t step = (int64_t{target - p} * reciprocals[n]) >> 14;
    e += static_cast<uint32_t>(step) << 10;
  }

 private:
  // 2^14 / (n + 1.5), as 2^15 / (2n + 3): a table, since a division per
  // update would cost more than the rest of it.
  static constexpr std::array<int32_t, 1024> reciprocals = [] {
    std::array<int32_t, 1024> r{};
    for (int32_t n = 0; n < 1024; ++n) r[n] = 32768 / (2 * n + 3);
    return r;
  }();

  std::vector<uint32_t> table_;
  size_t index_ = 0;
};

}  // namespace quibra::level2
