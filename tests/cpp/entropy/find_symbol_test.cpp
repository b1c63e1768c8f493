#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "entropy/ans_decoder.h"

namespace quibra {
namespace {

// Models of every size up to past the byte model's, some with runs of symbols
// of frequency 0: every slot finds the first symbol whose range ends after it,
// and slots outside the total are refused.
TEST(FindSymbol, FirstSymbolWhoseRangeEndsAfterTheSlot) {
  std::mt19937 rng(3);
  const AnsDecoder decoder(std::span<const uint8_t>{});
  for (int32_t n = 1; n <= 300; ++n) {
    std::vector<int32_t> freqs(static_cast<size_t>(n));
    for (int32_t& f : freqs) f = rng() % 4 == 0 ? 0 : static_cast<int32_t>(rng() % 9 + 1);
    freqs[rng() % freqs.size()] = 1;  // at least one slot
    const FrequencyModel model{std::vector<int32_t>(freqs)};
    for (int32_t slot = 0; slot < model.total; ++slot) {
      int32_t expected = 0;
      for (int32_t end = freqs[0]; end <= slot;) end += freqs[++expected];
      ASSERT_EQ(decoder.find_symbol(model, slot), expected) << "n " << n << " slot " << slot;
    }
    for (const int32_t slot : {-1, model.total, model.total + 1}) {
      EXPECT_THROW(decoder.find_symbol(model, slot), std::runtime_error) << "n " << n << " slot " << slot;
    }
  }
}

}  // namespace
}  // namespace quibra
