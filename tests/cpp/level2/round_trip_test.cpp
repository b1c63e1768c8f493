#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "level2/level2.h"
#include "level2/word_transform.h"
#include "level2/test_texts.h"

namespace {

const quibra::level2::WordCodes& codes() { return quibra::level2::builtin_word_codes(); }

// The bytes the long model codes for `text`.
std::vector<uint8_t> long_coded(std::string_view text) {
  return quibra::level2::drop_word_spaces(quibra::level2::encode_words(text, codes()));
}

std::vector<uint8_t> compress(const std::string& text) { return quibra::level2::compress(text, codes()); }
std::string decompress(const std::vector<uint8_t>& stream) { return quibra::level2::decompress(stream, codes()); }

using level2_test::generated_text;
using level2_test::random_bytes;

struct Case {
  const char* name;
  std::string text;
};

std::vector<Case> cases() {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  return {
      {"empty", ""},
      {"one byte", "a"},
      {"one code byte", "\x80"},
      {"one flag byte", "\x01"},
      {"whitespace only", " \t\n\r\n   \v\f  "},
      {"one vocabulary word", "the"},
      {"cases of a word", "the The THE tHe I i A a Ab AB"},
      {"words and punctuation", "Hello, world! It's the end-of-line... \"Quoted\" (brackets) 42 1999"},
      {"bytes the codes use, literally", "\x01\x02\x03\x80\xBF\xC0\xF7\xF8\xFF the \x01the \x03\x80"},
      {"spaces between words, and the join byte", "the cat The CAT  of\x04the \x04 on the\n the \x03\x04 a "},
      {"all 256 byte values", all_bytes + all_bytes},
      {"random binary", random_bytes(50000, 7)},
      {"not UTF-8", "caf\xE9 na\xEFve \xC3\x28 \xA0\xA1 the \xF0\x28\x8C\x28"},
      {"UTF-8", "na\xC3\xAFve caf\xC3\xA9 \xE2\x80\x94 the \xF0\x9F\x98\x80 end"},
      {"long word run", std::string(200000, 'a')},
      {"long vocabulary-free token", random_bytes(1, 1) + std::string(70000, 'x') + "y the"},
      {"long space run", std::string(100000, ' ') + "the"},
      {"long repeat", [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "the same line again and again\n";
         return s;
       }()},
      {"generated English", generated_text(300000, 3)},
  };
}

TEST(Level2RoundTrip, EdgeCases) {
  for (const Case& c : cases()) {
    const std::vector<uint8_t> stream = compress(c.text);
    EXPECT_EQ(decompress(stream), c.text) << c.name;
  }
}

TEST(Level2RoundTrip, CompressesEnglishBelowItsSize) {
  // The word codes and the models must pay for themselves on ordinary text.
  const std::string text = generated_text(100000, 11);
  EXPECT_LT(compress(text).size(), text.size() / 3);
}

TEST(Level2RoundTrip, TenMegabytes) {
  // Large enough for the full-size tables and for match positions far apart.
  std::string text = generated_text(7000000, 5);
  text += random_bytes(500000, 9);
  text += text.substr(0, 3000000);
  ASSERT_GT(text.size(), size_t{10000000});
  EXPECT_EQ(decompress(compress(text)), text);
}

TEST(Level2RoundTrip, Deterministic) {
  const std::string text = generated_text(50000, 13);
  const std::vector<uint8_t> first = compress(text);
  EXPECT_EQ(compress(text), first);
  // A second text in between leaves nothing behind.
  compress(generated_text(20000, 17));
  EXPECT_EQ(compress(text), first);
}

TEST(Level2Primer, CodesTheTextAsTheirContinuation) {
  // A primer like the text makes it smaller, and only the same primer gets it back.
  const std::string primer_text = generated_text(30000, 23);
  const quibra::level2::Primer primer(long_coded(primer_text));
  const std::string text = primer_text.substr(10000, 2000) + generated_text(1000, 29);
  const std::vector<uint8_t> plain = compress(text);
  const std::vector<uint8_t> primed = quibra::level2::compress(text, codes(), &primer);
  EXPECT_LT(primed.size() * 2, plain.size());
  EXPECT_EQ(quibra::level2::decompress(primed, codes(), &primer), text);
  const quibra::level2::Primer other(long_coded(generated_text(30000, 31)));
  for (const quibra::level2::Primer* wrong : {static_cast<const quibra::level2::Primer*>(nullptr), &other}) {
    EXPECT_THROW(quibra::level2::decompress(primed, codes(), wrong), std::runtime_error);
  }
  // An empty primer is no primer.
  const quibra::level2::Primer empty({});
  EXPECT_EQ(quibra::level2::compress(text, codes(), &empty), plain);
}

}  // namespace

namespace {

// The stream of a fixed text, pinned: any change to the models, the word
// codes or the coder changes it, and must then come with a new stream format
// (old streams would no longer decode). Integer arithmetic only, so every
// platform and compiler must produce these same bytes.
TEST(Level2Stream, IsPinned) {
  const std::string text = generated_text(20000, 21) + "\x01\x80 Zyzzogeton THE End\n";
  const std::vector<uint8_t> stream = compress(text);
  uint64_t h = 0xCBF29CE484222325u;
  for (uint8_t b : stream) h = (h ^ b) * 0x100000001B3u;
  EXPECT_EQ(stream.size(), size_t{5821});
  EXPECT_EQ(h, uint64_t{2913848629029516089u});
}

}  // namespace

namespace {

std::vector<uint8_t> read_file(const std::string& name) {
  std::ifstream in(std::string(QUIBRA_SOURCE_DIR "/tests/data/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A stream of each long model, stored as it was written with the text it
// holds: the current model's is read back; the earlier ones are refused by
// the version that wrote them (quibra 0.1.0's, model 1's, whose build also
// called itself 0.1.0, model 2's, 0.2.0's, model 3's, named by 0.4.0, the
// last to read it, and model 4's, 0.5.0's), never decoded by a model that did
// not write them.
TEST(Level2Stream, StoredStreams) {
  const std::vector<uint8_t> text = read_file("level2-0.1.0.txt");
  ASSERT_FALSE(text.empty());
  const std::vector<uint8_t> model5 = read_file("level2-model5.l2");
  ASSERT_FALSE(model5.empty());
  EXPECT_EQ(decompress(model5), std::string(text.begin(), text.end()));
  const struct {
    const char* file;
    const char* version;
  } earlier[] = {{"level2-0.1.0.l2", "0.1.0"},
                 {"level2-model1.l2", "0.1.0"},
                 {"level2-model2.l2", "0.2.0"},
                 {"level2-model3.l2", "0.4.0"},
                 {"level2-model4.l2", "0.5.0"}};
  for (const auto& e : earlier) {
    const std::vector<uint8_t> stream = read_file(e.file);
    ASSERT_FALSE(stream.empty()) << e.file;
    try {
      decompress(stream);
      ADD_FAILURE() << e.file << " was decoded";
    } catch (const quibra::level2::DamagedStream& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("made by an earlier level 2 model (quibra ") + e.version + "); read it with that version")
          << e.file;
    }
  }
}

}  // namespace
