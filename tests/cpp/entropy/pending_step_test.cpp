// The encoder keeps its steps in 8 bytes when their numbers fit and aside when
// they do not, and its final pass takes each kind by a path of its own: every
// kind, mixed, must code what the decoder reads back, in the bytes that the
// coding's plain definition gives.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "script.h"

namespace quibra {
namespace {

using testing::Call;
using testing::Script;

// The payload of `script`'s steps coded from state 1, step by step as the
// coding is defined: symbol steps with hardware division, raw steps by a
// shift, the words gathered and reversed at the end.
std::vector<uint8_t> plain_payload(const Script& script) {
  struct Step {
    uint64_t start, freq, total;  // total 0: a raw step of freq bits of value start
  };
  std::vector<Step> steps;
  auto models = testing::fresh_models(script);
  for (const Call& call : script.calls) {
    FrequencyModel& model = models[call.model];
    const int32_t symbol = call.is_value ? static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(call.x))) : call.x;
    steps.push_back({static_cast<uint64_t>(model.start(symbol)), static_cast<uint64_t>(model.freq[symbol]),
                     static_cast<uint64_t>(model.total)});
    model.update(symbol);
    if (call.is_value && symbol >= 2) {
      steps.push_back({static_cast<uint64_t>(call.x) & ((uint64_t{1} << (symbol - 1)) - 1),
                       static_cast<uint64_t>(symbol - 1), 0});
    }
  }
  uint64_t x = 1;
  std::vector<uint32_t> words;  // last word of the payload first
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const uint64_t bound = step->total == 0 ? (uint64_t{1} << 63) >> step->freq
                                            : ((uint64_t{1} << 63) / step->total) * step->freq;
    while (x >= bound) {
      words.push_back(static_cast<uint32_t>(x));
      x >>= 32;
    }
    x = step->total == 0 ? (x << step->freq) | step->start
                         : (x / step->freq) * step->total + x % step->freq + step->start;
  }
  const int n = std::max(1, static_cast<int>(std::bit_width(x) + 7) / 8);
  std::vector<uint8_t> out{static_cast<uint8_t>(n)};
  for (int b = n - 1; b >= 0; --b) out.push_back(static_cast<uint8_t>(x >> (8 * b)));
  for (auto word = words.rbegin(); word != words.rend(); ++word) {
    for (int b = 3; b >= 0; --b) out.push_back(static_cast<uint8_t>(*word >> (8 * b)));
  }
  return out;
}

struct PackingCase {
  const char* name;
  Script script;
};

void PrintTo(const PackingCase& c, std::ostream* os) { *os << c.name; }

// Values of every raw width, at both ends of each, between symbols of a
// skewed model, so that the states reach every renormalisation bound.
Script every_raw_width() {
  Script script{{{8, 1, 1, 1}, testing::uniform(32)}, {}};
  for (int32_t k = 1; k <= 30; ++k) {
    for (const int32_t value : {int32_t{1} << k, static_cast<int32_t>((int64_t{1} << (k + 1)) - 1),
                                (int32_t{1} << k) | 0x55555555 >> (31 - k)}) {
      script.calls.push_back({0, false, k % 4});
      script.calls.push_back({1, true, value});
      script.calls.push_back({1, true, value});
    }
  }
  return script;
}

Script beyond_the_fields() {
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
    script.calls.push_back({3, true, INT32_MAX - round});  // the widest raw step
  }
  return script;
}

Script raw_runs() {
  Script script{{testing::uniform(32)}, {}};
  for (int i = 0; i < 200; ++i) script.calls.push_back({0, true, (i * 7919) % 65536 + 2});
  return script;
}

const PackingCase packing_cases[] = {
    {"every_raw_width", every_raw_width()},
    {"beyond_the_fields", beyond_the_fields()},
    {"raw_runs", raw_runs()},
};

class PendingStepPacking : public ::testing::TestWithParam<PackingCase> {};

TEST_P(PendingStepPacking, CodesThePlainBytes) {
  const std::optional<std::vector<uint8_t>> bytes =
      testing::record(GetParam().script).finish_from(first_start_state, false);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, plain_payload(GetParam().script));
}

TEST_P(PendingStepPacking, RoundTrips) {
  const Script& script = GetParam().script;
  const std::vector<uint8_t> bytes = testing::payload_of(testing::record(script));
  AnsDecoder decoder(bytes);
  EXPECT_EQ(testing::replay(script, decoder), testing::expected(script));
  EXPECT_TRUE(decoder.consumed());
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingStepPacking, ::testing::ValuesIn(packing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibra
