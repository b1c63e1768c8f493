#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>

#include "level2/model/coding.h"
#include "level2/level2.h"
#include "level2/short/predictor.h"

namespace quibra::level2::short_model {

// A length is at most this many bits wide: the tree has room for 63, and a
// decoder must not shift by more.
constexpr int32_t max_length_width = 40;

// The length tree: p(node) and update(node, bit) over length_nodes entries.
// Codes n's bit width down the tree, then the bits below its leading one at
// even odds; returns n (the decoded one when decoding).
template <class Tree, class Coder>
uint64_t code_length(uint64_t n, Tree& tree, Coder& coder) {
  const int32_t width = static_cast<int32_t>(std::bit_width(n));
  int32_t node = 1;
  for (int32_t k = 5; k >= 0; --k) {
    const int bit = coder.code((width >> k) & 1, std::clamp(tree.p(node), 1, 4095));
    tree.update(node, bit);
    node = node * 2 + bit;
  }
  const int32_t w = node - length_nodes;
  if (w > max_length_width) throw DamagedStream("level 2 stream declares an impossible length");
  if (w == 0) return 0;
  uint64_t value = 1;
  for (int32_t k = w - 2; k >= 0; --k) value = value * 2 + static_cast<uint64_t>(coder.code((n >> k) & 1, 2048));
  return value;
}

// Codes one text's `size` coded bytes at `data` (read when encoding, written
// when decoding), from a fresh start over `slots`.
template <class Slots, class Coder>
void code_text(Slots& slots, Coder& coder, uint8_t* data, size_t size) {
  ShortPredictor<Slots> predictor(slots);
  code_bytes(predictor, coder, data, size);
}

}  // namespace quibra::level2::short_model
