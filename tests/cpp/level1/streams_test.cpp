// Byte-exact streams with the built-in word list and router table.
#include <gtest/gtest.h>

#include <string>

#include "level1/expert_stats.h"
#include "level1/model_set.h"
#include "level1/payload_check.h"
#include "level1/stream_format.h"
#include "common/varint.h"
#include "level1/codec.h"
#include "codec_fixture.h"
#include "entropy/ans_decoder.h"
#include "tokenizer/case.h"
#include "tokenizer/tokenizer.h"

namespace quibra {
namespace {

using testing::bytes_of;

const struct {
  const char* text;
  const char* stream;
} byte_exact[] = {
    {"", ""},
    {"   ", "00 03 20 20 20 01 01"},
    {"#", "01 00 03 25 DE 9A"},
    {"  #", "01 02 20 20 03 25 DE 9A"},
    {"# # #", "03 00 07 09 0C F7 49 7C 24 9A"},
    {"the", "01 00 02 18 E2"},
    {"The", "01 00 02 DC 4F"},
    {"THE", "01 00 02 DE 5E"},
    {"the the", "02 00 03 5E 73 B0"},
};

TEST(CodecStreams, CompressesToTheKnownBytes) {
  for (const auto& c : byte_exact) {
    EXPECT_EQ(compress(c.text, builtin_engine()), bytes_of(c.stream)) << c.text;
  }
}

TEST(CodecStreams, DecompressesTheKnownBytes) {
  for (const auto& c : byte_exact) {
    EXPECT_EQ(decompress(bytes_of(c.stream), builtin_engine()), c.text) << c.stream;
  }
}

TEST(CodecStreams, HeaderEdgeCasesDecode) {
  const struct {
    const char* stream;
    const char* text;
  } cases[] = {
      {"00", ""},                // leading length runs off the end as 0
      {"80", ""},                // token count runs off the end as 0
      {"00 03 20 20 20", "   "},  // no payload: read as an empty one
      {"00 02 0A 09", "\n\t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decompress(bytes_of(c.stream), builtin_engine()), c.text) << c.stream;
  }
}

TEST(CodecStreams, ManyRecordsTakeATwoByteCount) {
  std::string text;
  for (int k = 0; k < 130; ++k) text += "cat, ";  // 260 records
  const auto stream = compress(text, builtin_engine());
  EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 3), bytes_of("84 02 00"));
  EXPECT_EQ(decompress(stream, builtin_engine()), text);
}

// 'The cat sat.' decoded by hand, group by group, against the models and the
// expert statistics: the kinds, experts and positions the compressor chose.
TEST(CodecStreams, TheCatSatWalkThrough) {
  const auto& engine = builtin_engine();
  const auto& index = engine.lexicon.index;
  const int32_t capacity = engine.lexicon.capacity;
  ASSERT_EQ(capacity, 1970);
  EXPECT_EQ(index.find("the"), 37);
  EXPECT_EQ(index.find("cat"), 3490);
  EXPECT_EQ(index.find("sat"), 455);
  EXPECT_FALSE(index.contains("."));
  const TokenizedText tokenized = tokenize("The cat sat.", index);
  ASSERT_EQ(tokenized.records.size(), 4u);
  const int32_t experts[] = {0, 1, 0, 31};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(expert_of(tokenized.records[k].text, index, capacity), experts[k]) << k;
  }

  const std::string text = "The cat sat.";
  const auto stream = compress(text, engine);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(stream[0], 4);
  EXPECT_EQ(stream[1], 0);
  const std::span<const uint8_t> payload = std::span(stream).subspan(2);
  AnsDecoder decoder(payload);
  ModelSet models = make_model_set();
  ExpertStats stats = start_expert_stats(engine.router);

  // Each word group: the expert the table predicts, the kind coded (an expert
  // other than the predicted one is coded after it), the position, the case
  // and the separator after it.
  const struct {
    const char* word;
    int32_t predicted;
    TokenKind kind;
    int32_t expert;
    int32_t position;
    CaseClass case_class;
    SeparatorKind separator;
  } words[] = {
      {"The", 0, TokenKind::SameExpert, 0, 37, CaseClass::Capitalized, SeparatorKind::Space},
      {"cat", 0, TokenKind::OtherExpert, 1, 1520, CaseClass::Lower, SeparatorKind::Space},  // row 0 still predicts 0
      {"sat", 0, TokenKind::SameExpert, 0, 455, CaseClass::Lower, SeparatorKind::Empty},    // row 1 predicts 0
  };
  for (const auto& w : words) {
    EXPECT_EQ(predict_expert(stats.table, stats.previous_expert), w.predicted) << w.word;
    EXPECT_EQ(decoder.decode_symbol(models.kind_model), symbol_of(w.kind)) << w.word;
    if (w.kind == TokenKind::OtherExpert) {
      EXPECT_EQ(decoder.decode_symbol(models.expert_model), w.expert) << w.word;
    }
    EXPECT_EQ(decoder.decode_value(models.position_model), w.position) << w.word;
    EXPECT_EQ(decoder.decode_symbol(models.case_model), symbol_of(w.case_class)) << w.word;
    EXPECT_EQ(decoder.decode_symbol(models.separator_model), symbol_of(w.separator)) << w.word;
    observe_expert(stats, w.expert);
  }
  // '.': a literal of one byte.
  EXPECT_EQ(decoder.decode_symbol(models.kind_model), symbol_of(TokenKind::Literal));
  EXPECT_EQ(decoder.decode_value(models.length_model), 1);
  EXPECT_EQ(decoder.decode_symbol(models.byte_model), '.');
  EXPECT_EQ(decoder.decode_symbol(models.separator_model), symbol_of(SeparatorKind::Empty));
  EXPECT_NO_THROW(check_payload_end(decoder));

  EXPECT_EQ(decompress(stream, engine), text);
}

TEST(CodecStreams, CaseClassesOfOneWord) {
  // THE, The and the are one vocabulary word; tHe is mixed and so a literal,
  // and costs more.
  const auto& engine = builtin_engine();
  const auto lower = compress("the", engine);
  const auto mixed = compress("tHe", engine);
  EXPECT_GT(mixed.size(), lower.size());
  EXPECT_EQ(decompress(mixed, engine), "tHe");
  for (const char* text : {"New York", "NEW YORK", "New york", "I", "i", "Of The"}) {
    EXPECT_EQ(decompress(compress(text, engine), engine), text);
  }
}

}  // namespace
}  // namespace quibra
