/*
 * Checks that compress followed by decompress gives back the exact input, on both a small engine
 * and the built-in one. Each test body takes its engine from the suite parameter, then feeds it
 * seeded random texts, very long runs or fixed sentences. Two further properties are held: a
 * non-empty proper prefix of a stream must throw, and equal texts must give equal bytes even with
 * other work in between.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <stdexcept>
#include <string>

#include "level1/codec.h"
#include "codec_fixture.h"

namespace quibra {
namespace {


std::string round_trip(const Engine& engine, const std::string& text) {
  return decompress(compress(text, engine), engine);
}

// Texts mixing vocabulary words in every case, words outside it, punctuation,
// digits, UTF-8 and raw bytes, and runs of whitespace; some passages recur, so
// repeats occur too.
std::string random_text(std::mt19937& rng, const Engine& engine) {
  const auto& tokens = engine.lexicon.tokens;
  const char* const others[] = {"zyxxy", "qwerty", "foo_bar", "2023", "x86", ",", ".", "...",
                                "?!", "\"", "(", "--", "\xC3\xA9", "\xE2\x80\x94", "\xE4\xB8\xAD",
                                "na\xC3\xAFve", "don't"};
  // A single space fills three of the ten slots, so it is drawn most often; the empty entry makes
  // neighbouring pieces run together.
  const char* const spaces[] = {" ", " ", " ", "", "  ", "\n", "\n\n", "\t", "\r\n", " \x0B\x0C"};
  // Yields 0 to n - 1. n must not be 0, since n - 1 would wrap to the largest size_t.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string text;
  if (pick(4) == 0) text += spaces[pick(std::size(spaces))];
  const size_t pieces = pick(300);
  for (size_t k = 0; k < pieces; ++k) {
    std::string piece;
    switch (pick(6)) {
      case 0:
      case 1:
        piece = tokens[pick(tokens.size())];
        break;
      case 2: {
        piece = tokens[pick(tokens.size())];
        const size_t style = pick(4);
        for (size_t j = 0; j < piece.size(); ++j) {
          // Style 0 gives CAT, 1 gives Cat, 2 tosses a coin per letter (cAt), and 3 leaves the
          // word as stored.
          const bool upper = style == 0 || (style == 1 && j == 0) || (style == 2 && pick(2) == 0);
          if (upper) piece[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[j])));
        }
        break;
      }
      case 3:
        piece = others[pick(std::size(others))];
        break;
      case 4:
        // One to five bytes of any value, zero included, so the text need not be valid UTF-8.
        for (size_t j = pick(5) + 1; j > 0; --j) piece += static_cast<char>(pick(256));
        break;
      default:
        // An earlier stretch of the text again.
        if (!text.empty()) {
          const size_t from = pick(text.size());
          // The copy may start or end inside a word or a UTF-8 sequence; substr stops at the end
          // of the text.
          piece = text.substr(from, pick(200));
        }
        break;
    }
    text += piece;
    text += spaces[pick(std::size(spaces))];
  }
  return text;
}

class CodecRoundTrip : public ::testing::TestWithParam<const Engine& (*)()> {};

TEST_P(CodecRoundTrip, RandomTexts) {
  const Engine& engine = GetParam()();
  // The fixed seed makes a failure repeatable, but text k depends on all the draws before it.
  std::mt19937 rng(20261215);
  for (int k = 0; k < 300; ++k) {
    const std::string text = random_text(rng, engine);
    ASSERT_EQ(round_trip(engine, text), text) << "text " << k;
  }
}

TEST_P(CodecRoundTrip, OverlongTextsAndSeparators) {
  const Engine& engine = GetParam()();
  const std::string cases[] = {
      std::string(100000, '-'),
      "word" + std::string(100000, ' ') + "end",
      std::string(100000, ' '),
      "x " + std::string(100000, '!') + std::string(70000, '\n') + "y",
      std::string(40000, '7'),
      std::string(32767, '-') + " " + std::string(32768, '-'),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(round_trip(engine, text), text) << text.size();
  }
}

TEST_P(CodecRoundTrip, EveryTruncationIsRejected) {
  const Engine& engine = GetParam()();
  const std::string texts[] = {
      "a",
      "The cat sat on the mat. The cat sat on the mat.",
      "  Hello, world!\n\tI said: hello, WORLD -- again and again and again.\n",
  };
  for (const std::string& text : texts) {
    const auto stream = compress(text, engine);
    // Starts at 1 because the empty stream is valid: it decodes to the empty text.
    for (size_t size = 1; size < stream.size(); ++size) {
      const std::vector<uint8_t> cut(stream.begin(), stream.begin() + size);
      // The two kinds that reach Python as ValueError.
      try {
        const std::string back = decompress(cut, engine);
        ADD_FAILURE() << "cut at " << size << " of " << stream.size() << " decoded to '" << back
                      << "'";
      } catch (const std::invalid_argument&) {
      } catch (const std::length_error&) {
      }
    }
  }
}

TEST_P(CodecRoundTrip, SameTextSameBytes) {
  const Engine& engine = GetParam()();
  const std::string text = "The same text, twice: the same bytes.";
  const auto first = compress(text, engine);
  // Disturbs the work memory this thread reuses, so leftovers from another text would show up as
  // different bytes.
  decompress(compress("something else in between", engine), engine);
  EXPECT_EQ(compress(text, engine), first);
}

// Passes functions, not engines, so registration builds none. Names follow the order in Values; a
// third entry would also be called Builtin, and gtest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Engines, CodecRoundTrip,
                         ::testing::Values(&testing::small_engine, &builtin_engine),
                         [](const auto& info) { return info.index == 0 ? "Small" : "Builtin"; });

}  // namespace
}  // namespace quibra
