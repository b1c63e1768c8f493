#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "level2/squash.h"

namespace quibra::level2 {

// Secondary estimation: refines a probability given a context. For each
// context, 33 points along the stretched input map it to an output; the
// output interpolates the two points around the input, and the nearer one
// learns from the bit. Starts as the identity.
class Apm {
 public:
  explicit Apm(size_t contexts) : table_(contexts * 33) {
    for (int32_t j = 0; j < 33; ++j) table_[j] = static_cast<uint16_t>(squash((j - 16) * 128) * 16);
    for (size_t c = 1; c < contexts; ++c) std::copy_n(table_.begin(), 33, table_.begin() + c * 33);
  }

  int32_t p(int32_t pr, size_t context) {
    const int32_t s = stretch(pr) + 2048;  // 1..4095
    const int32_t w = s & 127;
    const size_t i = context * 33 + static_cast<size_t>(s >> 7);
    index_ = i + (w >> 6);
    return (table_[i] * (128 - w) + table_[i + 1] * w) >> 11;
  }

  void update(int bit, int32_t rate) {
    const int32_t target = (bit << 16) + (bit << rate) - bit - bit;
    table_[index_] = static_cast<uint16_t>(table_[index_] + ((target - table_[index_]) >> rate));
  }

 private:
  std::vector<uint16_t> table_;  // probabilities in 1/65536
  size_t index_ = 0;
};

}  // namespace quibra::level2
