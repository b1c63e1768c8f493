#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "level2/builtin_primer.h"
#include "level2/level2.h"
#include "level2/long/predictor.h"
#include "level2/model/coding.h"
#include "level2/long/predictor_state.h"
#include "level2/primed_state.h"
#include "level2/primer.h"
#include "level2/test_texts.h"

namespace {

using quibra::level2::Primer;
using level2_test::generated_text;

const quibra::level2::WordCodes& codes() { return quibra::level2::builtin_word_codes(); }

// The bytes the long model codes for `text`.
std::vector<uint8_t> long_coded(std::string_view text) {
  return quibra::level2::drop_word_spaces(quibra::level2::encode_words(text, codes()));
}

// The body a block gets when one predictor learns the primer and then codes
// the text, as every block did before primed states were kept.
std::vector<uint8_t> learnt_then_coded(const std::vector<uint8_t>& primer, std::string_view text) {
  const std::vector<uint8_t> coded = long_coded(text);
  std::vector<uint8_t> history(primer);
  history.insert(history.end(), coded.begin(), coded.end());
  quibra::level2::Predictor predictor(history, quibra::level2::long_table_bits(history.size()));
  quibra::level2::Learning learning;
  predictor.code(learning, history.data(), primer.size());
  std::vector<uint8_t> body;
  quibra::level2::ArithmeticEncoder encoder(body);
  quibra::level2::Encoding coder{encoder};
  predictor.code(coder, history.data() + primer.size(), coded.size());
  encoder.finish();
  return body;
}

bool ends_with(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& body) {
  // The strict size test requires framing before the body and keeps the backward comparison from
  // running past the stream's start.
  return stream.size() > body.size() && std::equal(body.rbegin(), body.rend(), stream.rbegin());
}

TEST(PrimedState, CodesAsLearningThePrimerForEveryBlockDid) {
  const std::vector<uint8_t> bytes = long_coded(generated_text(40000, 5));
  const Primer primer(bytes);
  // Texts of several sizes, so several table sizes, each state used more
  // than once: coding from a state must leave it as it was.
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"small", generated_text(300, 11)},         {"like the primer", generated_text(3000, 5)},
      {"small again", generated_text(300, 12)},   {"larger table", generated_text(120000, 13)},
      {"one byte", "x"},                          {"larger table again", generated_text(90000, 14)},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const std::vector<uint8_t> stream = quibra::level2::compress(c.text, codes(), &primer);
      EXPECT_TRUE(ends_with(stream, learnt_then_coded(bytes, c.text))) << c.name << ", round " << round;
      EXPECT_EQ(quibra::level2::decompress(stream, codes(), &primer), c.text) << c.name << ", round " << round;
    }
  }
}

TEST(PrimedState, IsMadeOnceForThreadsAskingAtOnce) {
  const std::vector<uint8_t> bytes = long_coded(generated_text(20000, 7));
  const Primer primer(bytes);
  const std::string text = generated_text(2000, 8);
  const std::vector<uint8_t> expected = learnt_then_coded(bytes, text);
  std::vector<std::vector<uint8_t>> streams(4);
  std::vector<std::thread> threads;
  for (auto& stream : streams) {
    threads.emplace_back([&] { stream = quibra::level2::compress(text, codes(), &primer); });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& stream : streams) EXPECT_TRUE(ends_with(stream, expected));
}

}  // namespace

// Built-in data that is not what the build was made with must stop the coder:
// a primer quietly empty or different would write streams no other build reads.
TEST(BuiltinPrimer, RefusesMissingOrDamagedData) {
  using quibra::level2::builtin_primer_check;
  using quibra::level2::builtin_primer_size;
  using quibra::level2::PrimedState;
  const std::string text(quibra::level2::builtin_primer_text());
  std::string flipped = text;
  flipped[text.size() / 2] ^= 1;
  const std::span<const uint8_t> saved = quibra::level2::builtin_primed_state();
  const PrimedState primed = quibra::level2::read_primed_state(saved);
  std::vector<uint8_t> state_flipped(saved.begin(), saved.end());
  state_flipped[state_flipped.size() / 2] ^= 1;
  PrimedState other = primed;
  other.text_check ^= 1;
  PrimedState short_state = primed;
  short_state.state = primed.state.first(primed.state.size() - 1);
  const struct {
    const char* name;
    std::string text;
    std::vector<uint8_t> saved;
    const char* message;
  } cases[] = {
      {"text missing", "", {saved.begin(), saved.end()}, "level 2's built-in primer is missing"},
      {"text changed", flipped, {saved.begin(), saved.end()}, "level 2's built-in primer is damaged"},
      {"text cut short", text.substr(0, text.size() - 1), {saved.begin(), saved.end()},
       "level 2's built-in primer is damaged"},
      {"state missing", text, {}, "level 2's built-in model state is missing"},
      {"state changed", text, state_flipped, "level 2's built-in model state is damaged"},
      {"state cut short", text, {saved.begin(), saved.end() - 1}, "level 2's built-in model state is damaged"},
      {"state of another primer", text, quibra::level2::write_primed_state(other),
       "level 2's built-in model state was made from another primer"},
      // Whole and checked, but not laid out as this build's model: refused
      // when the state is first needed.
      {"state of another model", text, quibra::level2::write_primed_state(short_state),
       "level 2's built-in model state does not fit this build's model"},
  };
  for (const auto& c : cases) {
    try {
      const auto primer = quibra::level2::checked_primer(c.text, builtin_primer_size, builtin_primer_check, c.saved);
      primer->state(primed.table_bits);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const quibra::level2::BadPrimer& error) {
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
  }
  EXPECT_EQ(text.size(), builtin_primer_size);
}

// The saved state must be what learning the embedded text gives with this
// build's model, or a build whose model changed would code from a state no
// learner reaches.
TEST(BuiltinPrimer, SavedStateIsTheLearntOne) {
  const std::string text(quibra::level2::builtin_primer_text());
  const quibra::level2::PrimedState primed = quibra::level2::read_primed_state(quibra::level2::builtin_primed_state());
  const std::vector<uint8_t> bytes = long_coded(text);
  const Primer learnt(bytes);
  EXPECT_EQ(primed.text_check, quibra::level2::builtin_primer_check);
  EXPECT_TRUE(std::ranges::equal(primed.primer, bytes));
  EXPECT_EQ(primed.table_bits, quibra::level2::long_table_bits(bytes.size() + 1));
  EXPECT_TRUE(std::ranges::equal(primed.state, quibra::level2::save_state(learnt.state(primed.table_bits))));
  // Loaded, it saves as it was, and codes what the learnt state codes: on
  // texts that take the saved table and on one that takes a larger, learnt one.
  const quibra::level2::Primer& builtin = quibra::level2::builtin_primer();
  EXPECT_TRUE(std::ranges::equal(primed.state, quibra::level2::save_state(builtin.state(primed.table_bits))));
  for (const std::string& t : {std::string("x"), generated_text(2000, 21), generated_text(6000, 22),
                               generated_text(40000, 23)}) {
    const std::vector<uint8_t> stream = quibra::level2::compress(t, codes(), &builtin);
    EXPECT_EQ(stream, quibra::level2::compress(t, codes(), &learnt)) << t.size();
    EXPECT_EQ(quibra::level2::decompress(stream, codes(), &builtin), t) << t.size();
  }
}

TEST(BuiltinPrimer, SmallTextsCodeSmallerFromIt) {
  const std::string text =
      "The meeting moved to Thursday, since most of the team will be away on Monday. Please bring\n"
      "the figures for the last quarter, and a short note on what you would change in the plan. If\n"
      "you cannot come, send your note to me before the end of the week, and I will read it out.\n";
  const std::vector<uint8_t> primed = quibra::level2::compress(text, codes(), &quibra::level2::builtin_primer());
  EXPECT_LT(primed.size(), quibra::level2::compress(text, codes()).size());
  EXPECT_EQ(quibra::level2::decompress(primed, codes(), &quibra::level2::builtin_primer()), text);
}
