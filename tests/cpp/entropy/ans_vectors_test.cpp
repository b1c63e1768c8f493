// Known byte strings: what the encoder must produce and the decoder must read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script.h"

namespace quibra {
namespace {

using testing::Call;
using testing::Script;
using testing::uniform;
using Bytes = std::vector<uint8_t>;

// One coding script with its whole payload: a count byte, that many bytes of initial decoder state
// with the highest first, then the remaining words.
struct Vector {
  const char* name;
  Script script;
  Bytes bytes;
};

void PrintTo(const Vector& c, std::ostream* os) { *os << c.name; }

// All calls share model 0, which adapts between them: the first codes the symbol at frequency 1 of
// 256, the twelfth at 12 of 267.
Script repeated_symbol(int32_t symbol, int times) {
  Script script{{uniform(256)}, {}};
  for (int i = 0; i < times; ++i) script.calls.push_back({0, false, symbol});
  return script;
}

// Each value becomes a symbol for its bit length, then the raw bits below its leading one.
Script values(std::vector<int32_t> xs) {
  Script script{{uniform(32)}, {}};
  for (int32_t x : xs) script.calls.push_back({0, true, x});
  return script;
}

// Must stay defined above vectors, which copies it while the file's globals are initialised in
// order of definition.
const std::vector<int32_t> position_freqs{1, 1, 2, 4, 8, 16, 32, 64, 128, 64, 32, 16, 8, 4, 2, 1};

// Steps are coded last to first from state 1. For value_5 the raw bits 01 give 1 * 4 + 1 = 5, then
// length symbol 3 of 32 gives 5 * 32 + 3 = 163 = 0xA3.
const Vector vectors[] = {
    {"no_steps", {}, {0x01, 0x01}},
    {"one_symbol", repeated_symbol(65, 1), {0x02, 0x01, 0x41}},
    {"value_0", values({0}), {0x01, 0x20}},
    {"value_1", values({1}), {0x01, 0x21}},
    {"value_5", values({5}), {0x01, 0xA3}},
    {"symbol_200_twelve_times", repeated_symbol(200, 12),
     {0x05, 0x6B, 0x60, 0x75, 0xB5, 0xC8, 0x73, 0x88, 0x98, 0x16}},
    {"five_values", values({1000000, 0, 7, 99999999, 1}),
     {0x06, 0x01, 0x71, 0x05, 0xE8, 0x48, 0x14, 0x2D, 0xC2, 0x4E, 0x02}},
    {"symbols_and_values",
     {{{8, 1, 1, 1}, position_freqs},
      {{0, false, 0}, {1, true, 5}, {0, false, 3}, {1, true, 300}, {0, false, 0}}},
     {0x03, 0xB1, 0x39, 0xFF}},
};

class AnsVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(AnsVectors, EncoderWritesTheBytes) {
  const AnsEncoder encoder = testing::record(GetParam().script);
  EXPECT_EQ(testing::payload_of(encoder), GetParam().bytes);
  // finish leaves the steps alone, and appends to what the output holds.
  std::vector<uint8_t> out{0xAB};
  EXPECT_FALSE(encoder.finish(out).has_value());
  EXPECT_EQ(out.front(), 0xAB);
  EXPECT_EQ(Bytes(out.begin() + 1, out.end()), GetParam().bytes);
}

// Fresh models keep the adaptation in step with the encoder's. Ending in the start state shows
// that the steps were undone exactly.
TEST_P(AnsVectors, DecoderReadsTheCalls) {
  AnsDecoder decoder(GetParam().bytes);
  EXPECT_EQ(testing::replay(GetParam().script, decoder), testing::expected(GetParam().script));
  EXPECT_TRUE(decoder.consumed());
  EXPECT_EQ(decoder.state(), first_start_state);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsVectors, ::testing::ValuesIn(vectors),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
  const char* name;
  Bytes bytes;
  uint64_t state;
  bool consumed;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class AnsDecoderStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(AnsDecoderStart, ReadsTheInitialState) {
  const AnsDecoder decoder(GetParam().bytes);
  EXPECT_EQ(decoder.state(), GetParam().state);
  EXPECT_EQ(decoder.consumed(), GetParam().consumed);
}

// No bytes at all give state 1, but a count of zero gives state 0 and leaves 0x12 unread.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsDecoderStart,
    ::testing::Values(StartCase{"empty", {}, 1, true},
                      StartCase{"no_steps", {0x01, 0x01}, 1, true},
                      // Missing bytes read as zeros.
                      StartCase{"count_past_end", {0x03, 0x01}, 0x10000, true},
                      StartCase{"count_zero", {0x00, 0x12}, 0, false},
                      // Of more than eight bytes only the last eight remain.
                      StartCase{"nine_bytes",
                                {0x09, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
                                0x0102030405060708, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnsDecoder, DecodesOnFromTheStateAloneOnceConsumed) {
  const Bytes bytes{0x05, 0x6B, 0x60, 0x75, 0xB5, 0xC8, 0x73, 0x88, 0x98, 0x16};
  AnsDecoder decoder(bytes);
  FrequencyModel model(256);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(decoder.decode_symbol(model), 200);
  EXPECT_TRUE(decoder.consumed());
  // After twelve updates the total is 268. State 1 gives slot 1, so symbol 1, and becomes 1 * (1 /
  // 268) + 1 - 1 = 0; from then on slot 0 gives symbol 0 and the state stays 0.
  for (int32_t expected : {1, 0, 0, 0}) EXPECT_EQ(decoder.decode_symbol(model), expected);
}

TEST(AnsDecoder, StateZeroGivesTheFirstSymbolOfNonZeroFrequency) {
  const Bytes bytes{0x00};
  AnsDecoder decoder(bytes);
  FrequencyModel model(std::vector<int32_t>{0, 0, 3, 1});
  // Symbols 0 and 1 have empty ranges, so slot 0 falls to symbol 2; the state becomes 3 * 0 + 0.
  EXPECT_EQ(decoder.decode_symbol(model), 2);
  EXPECT_EQ(decoder.state(), 0u);
}

TEST(AnsDecoder, SlotOutsideTheModelThrowsBeforeChangingAnything) {
  const Bytes bytes{0x01, 0x07};  // slot 7 mod 4 = 3
  AnsDecoder decoder(bytes);
  FrequencyModel model(4);
  model.cum_freq[4] = 3;  // slot 3 is now covered by no symbol
  // Copied after the bound is lowered, so the checks below compare with the altered model.
  const FrequencyModel before = model;
  try {
    decoder.decode_symbol(model);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ANS find_symbol: slot out of bounds");
  }
  EXPECT_EQ(decoder.state(), 7u);
  EXPECT_EQ(model.freq, before.freq);
  EXPECT_EQ(model.cum_freq, before.cum_freq);
  // A model without symbols has no slot at all, so even slot 0 is refused.
  EXPECT_THROW(decoder.find_symbol(FrequencyModel(0), 0), std::runtime_error);
}

}  // namespace
}  // namespace quibra
