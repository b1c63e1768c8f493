// The encoder keeps its steps in 8 bytes when their numbers fit and aside when
// they do not: both kinds, mixed, must code what the decoder reads back.
#include <gtest/gtest.h>

#include "script.h"

namespace quibra {
namespace {

using testing::Call;
using testing::Script;

TEST(PendingStep, StepsBeyondThePackedFieldsRoundTrip) {
  const int32_t field_limit = int32_t{1} << 21;
  const int32_t packed_limit = reciprocal_count;
  Script script{{{field_limit - 2, 1},      // total 2^21 - 1: the largest a field holds, kept aside
                 {1, field_limit},          // total 2^21 + 1 alone: kept aside
                 {5000000, 7, 1},           // start beyond the field too
                 testing::uniform(32),
                 {packed_limit - 3, 1, 1},  // total 2^14 - 1: the largest packed
                 {1, packed_limit - 1}},    // total 2^14: the least kept aside
                {}};
  for (int round = 0; round < 3; ++round) {
    script.calls.push_back({0, false, 1});
    script.calls.push_back({3, true, (1 << 30) - 1 - round});  // the widest raw value
    script.calls.push_back({1, false, round % 2});
    script.calls.push_back({4, false, 2 - round});
    script.calls.push_back({2, false, 1});
    script.calls.push_back({5, false, round % 2});
    script.calls.push_back({3, false, 31});
  }
  const std::vector<uint8_t> bytes = testing::payload_of(testing::record(script));
  AnsDecoder decoder(bytes);
  EXPECT_EQ(testing::replay(script, decoder), testing::expected(script));
  EXPECT_TRUE(decoder.consumed());
}

}  // namespace
}  // namespace quibra
