#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "level2/level2.h"
#include "level2/short_codec.h"
#include "level2/short/layout.h"
#include "level2/test_texts.h"
#include "lexicon/lexicon.h"

namespace {

using quibra::level2::ShortCodec;

const quibra::Lexicon& lexicon() {
  static const quibra::Lexicon l = quibra::build_lexicon("").lexicon;
  return l;
}

const quibra::level2::WordCodes& codes() {
  static const quibra::level2::WordCodes c = quibra::level2::word_codes(lexicon());
  return c;
}

const ShortCodec& plain() {
  static const ShortCodec c = quibra::level2::make_short_codec(codes(), quibra::level2::builtin_short_prior());
  return c;
}

// Messages of a made-up help desk: what a user's own samples look like.
std::vector<std::string> messages(size_t n, uint32_t seed) {
  const char* who[] = {"Alice", "Bob", "Carol", "Dave", "Erin"};
  const char* what[] = {"printer", "laptop", "VPN", "mailbox", "badge"};
  const char* how[] = {"stopped working", "is slow again", "keeps asking for a password", "will not start"};
  level2_test::Random r{seed};
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t x = r.next();
    out.push_back(std::string("Ticket #") + std::to_string(1000 + x % 9000) + ": " + who[(x >> 8) % 5] +
                  " reports that the " + what[(x >> 12) % 5] + " " + how[(x >> 16) % 4] +
                  ". Please check before Monday.");
  }
  return out;
}

const ShortCodec& with_dictionary() {
  static const ShortCodec c = [] {
    const std::vector<std::string> samples = messages(400, 1);
    const std::vector<std::string_view> views(samples.begin(), samples.end());
    return quibra::level2::with_dictionary(plain(), quibra::level2::train_dictionary(plain(), views, 20000));
  }();
  return c;
}

struct Case {
  const char* name;
  std::string text;
};

const std::vector<Case> texts = {
    {"empty", ""},
    {"one letter", "a"},
    {"sentence", "The quick brown fox jumps over the lazy dog."},
    {"capitals and flags", "NASA said Hello to \x01\x02\x03 World and THE END"},
    {"code bytes", "\x80\x81\xFF\xFE caf\xC3\xA9 na\xC3\xAFve \x00\x00 zero"},
    {"whitespace only", " \t\r\n\n  "},
    {"line breaks", "Dear Sir,\r\n\r\nThank you for your letter.\r\n\r\nYours,\r\nJ."},
    {"not English", "zxqv wpfk 12345 %%%% &&& ~~~ {{}} [[]]"},
    {"long", std::string(20000, 'a') + " and then some words at the end of it all."},
};

using quibra::level2::ShortCheck;

TEST(ShortCodec, RoundTripsWithAndWithoutDictionaryAndEitherCheck) {
  for (const ShortCodec* codec : {&plain(), &with_dictionary()}) {
    for (ShortCheck check : {ShortCheck::bits8, ShortCheck::bits32}) {
      for (const Case& c : texts) {
        const auto stream = quibra::level2::compress_short(*codec, c.text, check);
        EXPECT_EQ(quibra::level2::decompress_short(*codec, stream, UINT64_MAX), c.text)
            << c.name << (codec->dictionary_id ? " with dictionary" : "") << (check == ShortCheck::bits32 ? ", 32-bit check" : "");
      }
    }
  }
}

TEST(ShortCodec, FramingIsTwoBytesOrSixWithADictionary) {
  // Tag and check byte, plus the dictionary's id; the coder's final bytes are
  // only those the decoder needs, so an empty text (its length) takes a few.
  EXPECT_LE(quibra::level2::compress_short(plain(), "").size(), 2u + 3u);
  EXPECT_LE(quibra::level2::compress_short(with_dictionary(), "").size(), 6u + 3u);
  EXPECT_EQ(quibra::level2::compress_short(plain(), "")[0], 0xD4);
  EXPECT_EQ(quibra::level2::compress_short(with_dictionary(), "")[0], 0xD5);
  // The 32-bit check costs three bytes more and has tags of its own.
  const std::string text = texts[2].text;
  for (const ShortCodec* codec : {&plain(), &with_dictionary()}) {
    const auto narrow = quibra::level2::compress_short(*codec, text);
    const auto wide = quibra::level2::compress_short(*codec, text, ShortCheck::bits32);
    EXPECT_EQ(wide.size(), narrow.size() + 3);
    EXPECT_EQ(wide[0], narrow[0] + 2);
  }
}

TEST(ShortCodec, PriorAndDictionaryShrinkTexts) {
  // English from the prior: well under the long form, which starts from
  // nothing and spends six bytes of framing.
  const std::string english = "I would like to thank you for the kind words about the report we sent last week.";
  EXPECT_LT(quibra::level2::compress_short(plain(), english).size(), english.size() * 45 / 100);
  EXPECT_LT(quibra::level2::compress_short(plain(), english).size(),
            quibra::level2::compress(english, *plain().codes).size());
  // A text like the dictionary's samples (one it has not seen) costs far less with it.
  const std::string message = messages(1, 99)[0];
  EXPECT_LT(quibra::level2::compress_short(with_dictionary(), message).size() * 2,
            quibra::level2::compress_short(plain(), message).size());
}

TEST(ShortCodec, SameInputSameBytes) {
  const std::string text = texts[2].text;
  EXPECT_EQ(quibra::level2::compress_short(plain(), text), quibra::level2::compress_short(plain(), text));
  // A call learns only in its own overlay: the state is as before.
  const std::string other = "Another text that the model learns from while it is coded.";
  const auto first = quibra::level2::compress_short(plain(), other);
  quibra::level2::compress_short(plain(), texts[8].text);
  EXPECT_EQ(quibra::level2::compress_short(plain(), other), first);
}

// The streams of the texts above, pinned: a faster call must code the same
// bits, and any change to the model's arithmetic must come with new tag bytes
// (streams of the old model would decode to another text).
TEST(ShortCodec, StreamsArePinned) {
  uint64_t h = 0xCBF29CE484222325u;
  size_t size = 0;
  for (const ShortCodec* codec : {&plain(), &with_dictionary()}) {
    for (const Case& c : texts) {
      const std::vector<uint8_t> stream = quibra::level2::compress_short(*codec, c.text);
      for (uint8_t b : stream) h = (h ^ b) * 0x100000001B3u;
      size += stream.size();
    }
  }
  EXPECT_EQ(size, size_t{474});
  EXPECT_EQ(h, uint64_t{8503595761834816412u});
}

TEST(ShortLayout, SlotExpansionMatchesEntryExpansion) {
  // Every saved entry value, at every position of a slot but the check.
  std::vector<uint16_t> saved(16);
  std::vector<uint32_t> slot(16);
  for (uint32_t q = 0; q < 65536; ++q) {
    for (size_t k = 0; k < 16; ++k) saved[k] = static_cast<uint16_t>(q + k);
    quibra::level2::short_model::expand_slot(saved.data(), slot.data());
    ASSERT_EQ(slot[0], saved[0]);
    for (size_t k = 1; k < 16; ++k) ASSERT_EQ(slot[k], quibra::level2::short_model::expand(saved[k])) << saved[k];
  }
}

TEST(ShortCodec, OutputCap) {
  // A cap of exactly the text's size passes, one less does not, also for
  // texts whose coded form is longer than they are (a capital one-letter word
  // takes a case flag and a code of up to three bytes; other bytes need escapes).
  const std::vector<std::string> capped = {"Fifty-two bytes of text for the cap to be tested on.", "\xC2Z", "Z",
                                           "\x80\x81\x01", "I"};
  for (const std::string& text : capped) {
    const auto stream = quibra::level2::compress_short(plain(), text);
    EXPECT_EQ(quibra::level2::decompress_short(plain(), stream, text.size()), text);
    EXPECT_THROW(quibra::level2::decompress_short(plain(), stream, text.size() - 1), quibra::level2::OutputTooLong)
        << text;
    EXPECT_THROW(quibra::level2::decompress_short(plain(), stream, 0), quibra::level2::OutputTooLong) << text;
  }
}

TEST(ShortCodec, ForeignAndWrongStreamsAreRefused) {
  const std::string text = texts[2].text;
  const auto level2_long = quibra::level2::compress(text, *plain().codes);
  const auto with = quibra::level2::compress_short(with_dictionary(), text);
  const auto without = quibra::level2::compress_short(plain(), text);
  std::vector<uint8_t> other_id = with;
  other_id[1] ^= 1;
  // quibra 0.1.0's model tagged its streams 0xD2 and 0xD3.
  std::vector<uint8_t> earlier = without;
  earlier[0] = 0xD2;
  std::vector<uint8_t> earlier_with = with;
  earlier_with[0] = 0xD3;
  struct Bad {
    const char* name;
    const ShortCodec* codec;
    std::vector<uint8_t> stream;
    std::string message;
  };
  const std::vector<Bad> bad = {
      {"empty", &plain(), {}, "not a compact level 2 stream"},
      {"long form", &plain(), level2_long, "not a compact level 2 stream"},
      {"text", &plain(), {'h', 'e', 'l', 'l', 'o'}, "not a compact level 2 stream"},
      {"tag only", &plain(), {0xD4}, "truncated"},
      {"earlier model", &plain(), earlier, "earlier version of the level 2 short-text model"},
      {"earlier model with a dictionary", &with_dictionary(), earlier_with, "earlier version"},
      {"dictionary id cut", &with_dictionary(), {with.begin(), with.begin() + 3}, "truncated"},
      {"needs a dictionary", &plain(), with, "needs a dictionary"},
      {"made without", &with_dictionary(), without, "without a dictionary"},
      {"another dictionary", &with_dictionary(), other_id, "another dictionary"},
  };
  for (const Bad& b : bad) {
    try {
      quibra::level2::decompress_short(*b.codec, b.stream, UINT64_MAX);
      ADD_FAILURE() << b.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << b.name << ": " << e.what();
    }
  }
}

TEST(ShortCodec, DamageIsAlmostAlwaysRefused) {
  // A check byte of eight bits lets about one damaged stream in 256 through
  // with another text; impossible lengths are caught too.
  // None may crash, and refusals (or the same text, when a flip only touched
  // bits the decoder never needed) must be the large majority.
  int tried = 0;
  int harmless = 0;
  for (const Case& c : texts) {
    if (c.text.size() > 1000) continue;  // damage to a long text only takes longer to find
    const auto stream = quibra::level2::compress_short(plain(), c.text);
    for (size_t i = 1; i < stream.size() && i < 40; ++i) {
      for (uint8_t mask : {0x01, 0x10, 0xFF}) {
        std::vector<uint8_t> bad = stream;
        bad[i] ^= mask;
        ++tried;
        try {
          harmless += quibra::level2::decompress_short(plain(), bad, 1 << 20) == c.text;
        } catch (const std::runtime_error&) {
          ++harmless;
        }
      }
    }
  }
  EXPECT_GE(harmless * 100, tried * 97) << harmless << " of " << tried;
}

// With the 32-bit check no damage to a short stream gets through: every
// flip is refused or, when it only touched bits the decoder never needed,
// still gives the text.
TEST(ShortCodec, ThirtyTwoBitCheckRefusesAllDamage) {
  for (const ShortCodec* codec : {&plain(), &with_dictionary()}) {
    for (const Case& c : texts) {
      if (c.text.size() > 1000) continue;
      const auto stream = quibra::level2::compress_short(*codec, c.text, ShortCheck::bits32);
      for (size_t i = 0; i < stream.size(); ++i) {
        for (uint8_t mask : {0x01, 0x10, 0x80, 0xFF}) {
          std::vector<uint8_t> bad = stream;
          bad[i] ^= mask;
          try {
            EXPECT_EQ(quibra::level2::decompress_short(*codec, bad, 1 << 20), c.text)
                << c.name << " byte " << i << " mask " << int{mask};
          } catch (const std::runtime_error&) {
          }
        }
      }
    }
  }
}

// A stream's end is exact: a store that pads or concatenates records must
// hear of it, whatever it appends (zeros, which the decoder reads past the
// end anyway, included).
TEST(ShortCodec, AppendedBytesAreRefused) {
  for (const ShortCodec* codec : {&plain(), &with_dictionary()}) {
    for (const Case& c : texts) {
      const auto stream = quibra::level2::compress_short(*codec, c.text, c.text.size() % 2 ? ShortCheck::bits32 : ShortCheck::bits8);
      for (size_t n = 1; n <= 8; ++n) {
        for (const std::string& fill : {std::string(n, '\0'), std::string(n, '\xFF'), level2_test::random_bytes(n, 3)}) {
          std::vector<uint8_t> longer = stream;
          longer.insert(longer.end(), fill.begin(), fill.end());
          EXPECT_THROW(quibra::level2::decompress_short(*codec, longer, UINT64_MAX), quibra::level2::DamagedStream)
              << c.name << (codec->dictionary_id ? " with dictionary, " : ", ") << n << " bytes of "
              << int{static_cast<uint8_t>(fill[0])};
        }
      }
    }
  }
}

TEST(ShortDictionary, DamagedTruncatedAndForeignDictionariesAreRefused) {
  const std::vector<std::string> samples = messages(50, 7);
  const std::vector<std::string_view> views(samples.begin(), samples.end());
  const std::vector<uint8_t> good = quibra::level2::train_dictionary(plain(), views, 5000);
  ASSERT_LE(good.size(), 5000u);
  EXPECT_NE(quibra::level2::with_dictionary(plain(), good).dictionary_id, 0u);
  std::vector<uint8_t> flipped = good;
  flipped[good.size() / 2] ^= 0x20;
  std::vector<uint8_t> format = good;
  format[3] = 9;
  // Intact, but made for another prior (its checksum at bytes 8-11).
  std::vector<uint8_t> other_prior = good;
  other_prior[8] ^= 1;
  const uint32_t sum = quibra::level2::short_model::checksum(std::span(other_prior).first(other_prior.size() - 4));
  std::memcpy(other_prior.data() + other_prior.size() - 4, &sum, 4);
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  const std::vector<Bad> bad = {
      {"empty", {}, "not a quibra dictionary"},
      {"foreign", {'{', '"', 'a', '"', ':', '1', '}'}, "not a quibra dictionary"},
      {"state, not dictionary", {'Q', 'B', 'P', 1, 0, 0, 0, 0}, "not a quibra dictionary"},
      {"unknown format", format, "unknown format"},
      {"header only", {good.begin(), good.begin() + 10}, "truncated"},
      {"cut", {good.begin(), good.end() - 1}, "checksum mismatch"},
      {"flipped", flipped, "checksum mismatch"},
      {"made for another prior", other_prior, "made for another version of the built-in model"},
  };
  for (const Bad& b : bad) {
    try {
      quibra::level2::with_dictionary(plain(), b.bytes);
      ADD_FAILURE() << b.name << ": accepted";
    } catch (const quibra::level2::BadDictionary& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << b.name << ": " << e.what();
    }
  }
}

TEST(ShortDictionary, TrainingIsDeterministicAndKeepsToItsSize) {
  const std::vector<std::string> samples = messages(3000, 3);
  std::vector<std::string_view> views(samples.begin(), samples.end());
  const auto a = quibra::level2::train_dictionary(plain(), views, 4000);
  std::reverse(views.begin(), views.end());
  views.push_back(views.front());  // a duplicate counts once
  EXPECT_EQ(quibra::level2::train_dictionary(plain(), views, 4000), a);
  EXPECT_LE(a.size(), 4000u);
  EXPECT_GE(a.size(), 3800u);  // filled, not left half empty
  EXPECT_THROW(quibra::level2::train_dictionary(plain(), {}, 4000), std::invalid_argument);
  EXPECT_THROW(quibra::level2::train_dictionary(plain(), views, 10), std::invalid_argument);
  EXPECT_THROW(quibra::level2::train_dictionary(with_dictionary(), views, 4000), std::invalid_argument);
}

}  // namespace

// The built-in prior is read in place: missing, cut, damaged or foreign bytes
// are refused, never taken for an empty or another model.
TEST(ShortPrior, DamagedStatesAreRefused) {
  const std::span<const uint8_t> prior = quibra::level2::builtin_short_prior();
  ASSERT_EQ(prior.size(), quibra::level2::short_model::state_bytes);
  // 4-byte aligned copies, one byte longer than the prior for the misaligned case.
  std::vector<uint32_t> storage(prior.size() / 4 + 2);
  uint8_t* copy = reinterpret_cast<uint8_t*>(storage.data());
  struct Damage {
    const char* name;
    size_t offset;  // where the state starts in the copy
    size_t size;
    size_t flip;  // a byte to damage, or SIZE_MAX
    const char* message;
  };
  const Damage cases[] = {
      {"missing", 0, 0, SIZE_MAX, "not a level 2 model state"},
      {"foreign", 0, prior.size(), 0, "not a level 2 model state"},
      {"other format", 0, prior.size(), 3, "of another format"},
      {"cut", 0, prior.size() - 4, SIZE_MAX, "wrong size"},
      {"damaged table", 0, prior.size(), prior.size() / 2, "damaged"},
      {"damaged checksum", 0, prior.size(), prior.size() - 1, "damaged"},
      {"misaligned", 1, prior.size(), SIZE_MAX, "not aligned"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::copy(prior.begin(), prior.end(), copy + d.offset);
    if (d.flip != SIZE_MAX) copy[d.offset + d.flip] ^= 1;
    try {
      quibra::level2::make_short_codec(codes(), {copy + d.offset, d.size});
      ADD_FAILURE() << "a damaged state was taken";
    } catch (const quibra::level2::short_model::BadState& e) {
      EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << e.what();
    }
    // The built-in codec's path: the check the build recorded instead of the checksum.
    try {
      quibra::level2::short_model::view_state({copy + d.offset, d.size}, quibra::level2::builtin_short_prior_check());
      ADD_FAILURE() << "a damaged state was taken by its recorded check";
    } catch (const quibra::level2::short_model::BadState& e) {
      EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << e.what();
    }
  }
  std::copy(prior.begin(), prior.end(), copy);
  EXPECT_NO_THROW(quibra::level2::short_model::view_state({copy, prior.size()}, quibra::level2::builtin_short_prior_check()));
}
