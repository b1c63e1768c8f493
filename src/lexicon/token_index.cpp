#include "lexicon/token_index.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace quibra {

std::vector<uint64_t> index_slots(const TokenTexts& texts, size_t& keys) {
  // Token + 1 must fit the slot's low 32 bits.
  if (texts.size() >= UINT32_MAX) throw std::length_error("vocabulary too large");
  // At least twice the texts, so that at most half the slots fill.
  std::vector<uint64_t> slots(std::bit_ceil(std::max<size_t>(2 * texts.size(), 2)), 0);
  const size_t mask = slots.size() - 1;
  keys = 0;
  for (size_t t = 0; t < texts.size(); ++t) {
    const std::string_view text = texts[t];
    const uint64_t hash = StringHash{}(text);
    const uint64_t tag = hash >> 32;
    size_t i = hash & mask;
    for (; slots[i] != 0; i = (i + 1) & mask) {
      if (slots[i] >> 32 == tag && texts[static_cast<uint32_t>(slots[i]) - 1] == text) break;
    }
    if (slots[i] == 0) ++keys;
    slots[i] = tag << 32 | (t + 1);
  }
  return slots;
}

}  // namespace quibra
