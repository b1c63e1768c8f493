// Streams in which a symbol step that writes a word would leave a state below
// 2^31: from start state 1 the decoder would read the next word one step early,
// so the encoder must code them from a retry start state instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "entropy/fault_cure.h"
#include "script.h"

namespace quibra {
namespace {

using testing::Call;
using testing::Script;
using testing::uniform;

// A 32-symbol model in which only `symbol` has a frequency: coding it leaves
// the state as it is, so the value's raw bits alone shape the state.
std::vector<int32_t> only(int32_t symbol) {
  std::vector<int32_t> freqs(32, 0);
  freqs[symbol] = 1;
  return freqs;
}

// Appends values whose raw bits, taken in chunks of the given sizes from the
// lowest up, spell the bits of `state` below its leading one. The encoder codes
// them first (the list runs last to first), so from start state 1 it reaches
// exactly `state`.
void spell(Script& script, uint64_t state, std::vector<int> chunks) {
  int shift = 0;
  for (int bits : chunks) {
    const int32_t chunk = static_cast<int32_t>((state >> shift) & ((uint64_t{1} << bits) - 1));
    script.models.push_back(only(bits + 1));
    script.calls.push_back({static_cast<int>(script.models.size()) - 1, true,
                            (int32_t{1} << bits) | chunk});
    shift += bits;
  }
  // The cases are built before any test runs, where an assertion has no test
  // to fail: a table that does not spell its state stops the program instead.
  if (uint64_t{1} << shift != std::bit_floor(state)) {
    throw std::invalid_argument("the chunk sizes do not spell the state below its leading one");
  }
}

constexpr uint64_t two_63 = uint64_t{1} << 63;

// One symbol of 8, 1, 1, 1; then a symbol of frequency 1 and start 0 from a
// model of the given total; then the raw bits of `state`. Once the encoder has
// reached `state` the second step writes a word and leaves total * (state >> 32),
// which lies below 2^31 for the states chosen here.
Script trap(std::vector<int32_t> second_model, uint64_t state, std::vector<int> chunks) {
  Script script{{{8, 1, 1, 1}, std::move(second_model)}, {{0, false, 0}, {1, false, 0}}};
  spell(script, state, std::move(chunks));
  return script;
}

struct TrapCase {
  const char* name;
  Script script;
  uint64_t start_state;  // the one the mended encoder ends up using
};

void PrintTo(const TrapCase& c, std::ostream* os) { *os << c.name; }

class AnsStartState : public ::testing::TestWithParam<TrapCase> {};

TEST_P(AnsStartState, PlainEncoderLosesStepMendedEncoderDoesNot) {
  const Script& script = GetParam().script;
  const AnsEncoder encoder = testing::record(script);

  const auto plain = encoder.finish_from(first_start_state, false);
  ASSERT_TRUE(plain.has_value());
  AnsDecoder misled(*plain);
  EXPECT_NE(testing::replay(script, misled), testing::expected(script));

  const std::vector<uint8_t> bytes = testing::payload_of(encoder);
  AnsDecoder decoder(bytes);
  EXPECT_EQ(testing::replay(script, decoder), testing::expected(script));
  EXPECT_TRUE(decoder.consumed());
  EXPECT_EQ(decoder.state(), GetParam().start_state);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsStartState,
    ::testing::Values(
        // floor(2^63 / 3) is the limit of a frequency-1 symbol in a total of 3.
        TrapCase{"total_3", trap({1, 2}, two_63 / 3, {1, 30, 30}), retry_start_state},
        // ceil(2^63 / 16382): the largest total a model reaches.
        TrapCase{"total_16382", trap(uniform(16382), two_63 / 16382 + 1, {19, 30}),
                 retry_start_state}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnsStartState, LastStepCodedMayLeaveASmallState) {
  // The trap without its first symbol: the step that writes the word and
  // leaves a small state is now the last one coded, and the decoder takes
  // that final state without renormalising, so start state 1 serves.
  Script script{{{1, 2}}, {{0, false, 0}}};
  spell(script, two_63 / 3, {1, 30, 30});
  const AnsEncoder encoder = testing::record(script);
  const std::vector<uint8_t> bytes = testing::payload_of(encoder);
  EXPECT_EQ(bytes, encoder.finish_from(first_start_state, false));

  AnsDecoder decoder(bytes);
  EXPECT_EQ(testing::replay(script, decoder), testing::expected(script));
  EXPECT_TRUE(decoder.consumed());
  EXPECT_EQ(decoder.state(), first_start_state);
}

// Steps that fail from every start state. Coded last to first: the symbol of
// 1, 1 doubles any state; for every retry state the next step (frequency 1 of
// 2^30, start c) writes the low word, so all of them meet start state 1 in
// 2^31 + c; the raw bits then bring every one to `state`, where the step of
// `trap_model` writes a word and leaves a state below 2^31, and one more step
// follows.
Script doomed(std::vector<int32_t> trap_model, uint64_t state) {
  const int k = std::bit_width(state) - 32;  // state >> k lies in [2^31, 2^32)
  const auto c = static_cast<int32_t>((state >> k) - (uint64_t{1} << 31));
  if (k < 1 || c >= (1 << 30) - 1) throw std::invalid_argument("doomed: state out of reach");
  const auto low = static_cast<int32_t>(state & ((uint64_t{1} << k) - 1));
  return Script{{{8, 1, 1, 1}, std::move(trap_model), only(k + 1), {c, 1, (1 << 30) - c - 1}, {1, 1}},
                {{0, false, 0}, {1, false, 0}, {2, true, (int32_t{1} << k) | low}, {3, false, 1},
                 {4, false, 0}}};
}

struct DoomedCase {
  const char* name;
  Script script;
};

void PrintTo(const DoomedCase& c, std::ostream* os) { *os << c.name; }

const DoomedCase doomed_cases[] = {
    {"total_3", doomed({1, 2}, two_63 / 3)},
    {"total_16382", doomed(uniform(16382), two_63 / 16382 + 1)},
};

class AnsDoomed : public ::testing::TestWithParam<DoomedCase> {};

TEST_P(AnsDoomed, FinishReportsTheFaultyStep) {
  const AnsEncoder encoder = testing::record(GetParam().script);
  EXPECT_FALSE(encoder.finish_from(first_start_state, true).has_value());
  std::vector<uint8_t> out{1, 2, 3};
  const std::optional<size_t> fault = encoder.finish(out);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(*fault, 1u);  // the trap, step 1
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

// A group with two forms, as a caller of finish_curing_faults has them: a
// "kind" symbol 0 means the predicted expert; kind 1 names an expert in a
// second symbol. Both forms of {kind 0} and {kind 1, predicted} mean the same.
constexpr int32_t predicted = 5;

struct TwoForms {
  FrequencyModel kind{std::vector<int32_t>{8, 1, 1, 1}};
  FrequencyModel expert{32};
};

// Records `script` and, at each place in `groups_at` (call numbers), one group
// meaning the predicted expert: its first step numbered other_form_at in the
// second form.
void record_with_groups(const Script& script, const std::vector<size_t>& groups_at, AnsEncoder& encoder,
                        size_t other_form_at, CureSurvey* survey) {
  auto models = testing::fresh_models(script);
  TwoForms forms;
  for (size_t k = 0; k <= script.calls.size(); ++k) {
    if (std::find(groups_at.begin(), groups_at.end(), k) != groups_at.end()) {
      const size_t first = encoder.step_count();
      if (first == other_form_at) {
        encoder.encode_symbol(forms.kind, 1);
        encoder.encode_symbol(forms.expert, predicted);
      } else {
        encoder.encode_symbol(forms.kind, 0);
      }
      if (survey) survey->note(first, encoder.step_count());
    }
    if (k == script.calls.size()) break;
    const Call& call = script.calls[k];
    if (call.is_value) {
      encoder.encode_value(call.x, models[call.model]);
    } else {
      encoder.encode_symbol(models[call.model], call.x);
    }
  }
}

// Decodes what record_with_groups recorded: the script's symbols, with the
// predicted expert in the groups' places.
std::vector<int32_t> decode_with_groups(const Script& script, const std::vector<size_t>& groups_at,
                                        AnsDecoder& decoder) {
  auto models = testing::fresh_models(script);
  TwoForms forms;
  std::vector<int32_t> got;
  for (size_t k = 0; k <= script.calls.size(); ++k) {
    if (std::find(groups_at.begin(), groups_at.end(), k) != groups_at.end()) {
      got.push_back(decoder.decode_symbol(forms.kind) == 0 ? predicted : decoder.decode_symbol(forms.expert));
    }
    if (k == script.calls.size()) break;
    const Call& call = script.calls[k];
    FrequencyModel& model = models[call.model];
    got.push_back(call.is_value ? decoder.decode_value(model) : decoder.decode_symbol(model));
  }
  return got;
}

TEST_P(AnsDoomed, RecodingTheGroupAfterTheFaultCures) {
  const Script& script = GetParam().script;
  // A group before everything (coded last, so it cannot change the state at
  // the fault) and one after everything (coded first).
  const std::vector<size_t> groups_at{0, script.calls.size()};
  std::vector<int32_t> want = testing::expected(script);
  want.insert(want.begin(), predicted);
  want.push_back(predicted);

  // Both groups in their first form: still doomed.
  AnsEncoder plain;
  record_with_groups(script, groups_at, plain, no_step, nullptr);
  std::vector<uint8_t> unused;
  ASSERT_TRUE(plain.finish(unused).has_value());

  AnsEncoder encoder;
  std::vector<uint8_t> bytes;
  const size_t recodings = finish_curing_faults(encoder, bytes, [&](AnsEncoder& e, size_t at, CureSurvey* survey) {
    record_with_groups(script, groups_at, e, at, survey);
  });
  EXPECT_EQ(recodings, 1u);
  AnsDecoder decoder(bytes);
  EXPECT_EQ(decode_with_groups(script, groups_at, decoder), want);
  EXPECT_TRUE(decoder.consumed());
  EXPECT_TRUE(is_start_state(decoder.state()));
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsDoomed, ::testing::ValuesIn(doomed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CureSurvey, TriesTheGroupsFromTheFaultOnThenThoseBeforeNearestFirst) {
  // Groups as [first, end) step ranges; the fault is step 10.
  CureSurvey survey(10, 2);
  for (const auto& [first, end] : {std::pair<size_t, size_t>{0, 3}, {3, 5}, {5, 8}, {8, 10}, {10, 12},
                                  {12, 13}, {13, 14}, {14, 20}}) {
    survey.note(first, end);
  }
  EXPECT_EQ(survey.candidates(), (std::vector<size_t>{10, 12, 8, 5}));

  CureSurvey inside(9, 8);  // the group holding the fault comes first
  inside.note(0, 3);
  inside.note(8, 10);
  inside.note(12, 13);
  EXPECT_EQ(inside.candidates(), (std::vector<size_t>{8, 12, 0}));
}

TEST(AnsStartState, StartStatesAreOneAndTheRetryStates) {
  const struct { uint64_t state; bool start; } cases[] = {
      {0, false}, {1, true}, {2, false}, {retry_start_state - 1, false},
      {retry_start_state, true}, {retry_start_state + 255, true},
      {retry_start_state + 256, false}, {uint64_t{1} << 63, false}};
  for (const auto& c : cases) EXPECT_EQ(is_start_state(c.state), c.start) << c.state;
}

// Long random round trips over models shaped like the codec's.
TEST(AnsRoundTrip, RandomCallsOverCodecModels) {
  const std::vector<int32_t> position{1, 1, 2, 4, 8, 16, 32, 64, 128, 64, 32, 16, 8, 4, 2, 1};
  const std::vector<int32_t> length{1, 2, 4, 8, 16, 32, 64, 32, 16, 8, 4, 2, 1, 1, 1, 1};
  Script script{{{8, 1, 1, 1}, {8, 1, 1, 1}, uniform(32), {8, 2, 1}, uniform(256), position,
                 uniform(32), uniform(32), length},
                {}};
  const bool number_model[] = {false, false, false, false, false, true, true, true, true};

  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 200000; ++i) {
    const int m = static_cast<int>(rng() % 9);
    const int32_t n = static_cast<int32_t>(script.models[m].size());
    if (number_model[m]) {
      // A random bit length first, so that long values are as common as short ones.
      const int bits = static_cast<int>(rng() % n);
      const int32_t value =
          bits == 0 ? 0
                    : static_cast<int32_t>((uint64_t{1} << (bits - 1)) |
                                           (rng() & ((uint64_t{1} << (bits - 1)) - 1)));
      script.calls.push_back({m, true, value});
    } else {
      // Skewed towards low symbols, so that models adapt and rescale.
      const int32_t symbol = static_cast<int32_t>(std::min(rng() % n, rng() % n));
      script.calls.push_back({m, false, symbol});
    }
  }

  const std::vector<uint8_t> bytes = testing::payload_of(testing::record(script));
  AnsDecoder decoder(bytes);
  const std::vector<int32_t> got = testing::replay(script, decoder);
  const std::vector<int32_t> want = testing::expected(script);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "call " << i;
  EXPECT_TRUE(decoder.consumed());
  // These calls code from start state 1 (a retry is needed only about once in
  // ten million steps or more).
  EXPECT_EQ(decoder.state(), first_start_state);
}

}  // namespace
}  // namespace quibra
