#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "level2/builtin_primer.h"
#include "level2/level2.h"
#include "level2/long/predictor.h"
#include "level2/model/coding.h"
#include "level2/primer.h"
#include "level2/test_texts.h"

namespace {

using quibra::level2::Primer;
using level2_test::generated_text;

const quibra::level2::WordCodes& codes() { return quibra::level2::builtin_word_codes(); }

// The body a block gets when one predictor learns the primer and then codes
// the text, as every block did before primed states were kept.
std::vector<uint8_t> learnt_then_coded(const std::vector<uint8_t>& primer, std::string_view text) {
  const std::vector<uint8_t> coded = quibra::level2::encode_words(text, codes());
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
  return stream.size() > body.size() && std::equal(body.rbegin(), body.rend(), stream.rbegin());
}

TEST(PrimedState, CodesAsLearningThePrimerForEveryBlockDid) {
  const std::vector<uint8_t> bytes = quibra::level2::encode_words(generated_text(40000, 5), codes());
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
  const std::vector<uint8_t> bytes = quibra::level2::encode_words(generated_text(20000, 7), codes());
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
TEST(BuiltinPrimer, RefusesMissingOrDamagedText) {
  using quibra::level2::builtin_primer_check;
  using quibra::level2::builtin_primer_size;
  const std::string text(quibra::level2::builtin_primer_text());
  std::string flipped = text;
  flipped[text.size() / 2] ^= 1;
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"missing", "", "level 2's built-in primer is missing"},
      {"one byte changed", flipped, "level 2's built-in primer is damaged"},
      {"cut short", text.substr(0, text.size() - 1), "level 2's built-in primer is damaged"},
  };
  for (const auto& c : cases) {
    try {
      quibra::level2::checked_primer(c.text, builtin_primer_size, builtin_primer_check, codes());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const quibra::level2::BadPrimer& error) {
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
  }
  // The embedded text passes its check, and the primer holds it, word-coded.
  EXPECT_EQ(text.size(), builtin_primer_size);
  EXPECT_EQ(quibra::level2::builtin_primer().bytes().size(), quibra::level2::encode_words(text, codes()).size());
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
