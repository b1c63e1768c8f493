// Streams the compressor never writes, built symbol by symbol: how the
// decompressor reads them and which it rejects.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "level1/stream_format.h"
#include "common/varint.h"
#include "level1/codec.h"
#include "codec_fixture.h"
#include "tokenizer/case.h"

namespace quibra {
namespace {

using testing::bytes_of;
using testing::PayloadWriter;
using testing::small_engine;

std::string decode(const std::vector<uint8_t>& stream) {
  return decompress(stream, small_engine());
}

// Runs the decoder and returns the message of the exception of kind E it throws.
template <typename E>
std::string error_of(const std::vector<uint8_t>& stream) {
  try {
    decode(stream);
  } catch (const E& e) {
    return e.what();
  }
  return "(no error of the expected kind)";
}

constexpr SeparatorKind space = SeparatorKind::Space;
constexpr SeparatorKind empty = SeparatorKind::Empty;
constexpr int32_t predicted = -1;  // PayloadWriter::word: code the word as SameExpert

TEST(CodecDecoder, RepeatLongerThanItsDistanceCopiesItsOwnRecords) {
  PayloadWriter w;
  w.literal("a", space);
  w.repeat(1, 3);
  EXPECT_EQ(decode(w.stream(4)), "a a a a ");

  PayloadWriter uneven;  // records of different sizes, one without a separator
  uneven.literal("ab", empty);
  uneven.literal("c", space);
  uneven.literal("d", empty);
  uneven.repeat(2, 5);
  uneven.repeat(8, 2);  // back to the first record
  EXPECT_EQ(decode(uneven.stream(10)), "abc dc dc dc abc ");
  std::vector<uint8_t> after_leading = uneven.stream(10);
  after_leading[1] = 2;  // leading length: the first record starts after "\n\n"
  after_leading.insert(after_leading.begin() + 2, {'\n', '\n'});
  EXPECT_EQ(decode(after_leading), "\n\nabc dc dc dc abc ");
}

// A repeat of the record just made, copied again and again, runs on into the
// bytes it appends with the record's length as period: periods below, at and
// above the decoder's 16-byte copy steps, with room to spare and with a
// limit of exactly the text, which leaves no room past it.
TEST(CodecDecoder, RepeatsRunningIntoTheirOwnBytes) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (const size_t period : {2, 8, 15, 16, 17, 24, 31, 32, 33, 47}) {
    for (const int32_t copies : {1, 2, 3, 9}) {
      const std::string record = letters.substr(0, period - 1) + " ";
      PayloadWriter w;
      w.literal(letters.substr(0, period - 1), space);
      w.repeat(1, copies);
      std::string expected;
      for (int32_t k = 0; k <= copies; ++k) expected += record;
      const std::vector<uint8_t> stream = w.stream(static_cast<uint64_t>(copies) + 1);
      EXPECT_EQ(decode(stream), expected) << "period " << period << " copies " << copies;
      EXPECT_EQ(decompress(stream, small_engine(), expected.size()), expected)
          << "period " << period << " copies " << copies << ", limited";
    }
  }
}

TEST(CodecDecoder, RejectsARepeatPastTheLastRecord) {
  // The compressor never writes one; copying it would let a few damaged bytes
  // ask for any number of records.
  const struct {
    int32_t length;
    uint64_t records;
  } cases[] = {{3, 2}, {1 << 30, 3}};
  for (const auto& c : cases) {
    PayloadWriter w;
    w.literal("a", space);
    w.repeat(1, c.length);
    EXPECT_EQ(error_of<std::invalid_argument>(w.stream(c.records)),
              "corrupt stream: repeat past the last record")
        << c.length;
  }
}

TEST(CodecDecoder, RestoresCaseFromTheClass) {
  const struct {
    int32_t position;
    CaseClass case_kind;
    const char* text;
  } cases[] = {
      {3, CaseClass::Lower, "new york "}, {3, CaseClass::Capitalized, "New york "},
      {3, CaseClass::Upper, "NEW YORK "}, {3, CaseClass::Title, "New York "},
      {2, CaseClass::Capitalized, "I "},
  };
  for (const auto& c : cases) {
    PayloadWriter w;  // at the start row 0 predicts expert 0, which holds both words
    w.word(predicted, c.position, c.case_kind, space);
    EXPECT_EQ(decode(w.stream(1)), c.text);
  }
}

// Capacity 4; slot 5 holds "padding100", which the padding slot 100 (expert 25)
// takes over in the index, as build_lexicon does when a vocabulary entry equals
// a padding name. Rows 1, 25 and 31 of the router each predict their own expert
// (3, 2 and 5), so the word after a copied record shows which expert the copy
// counted.
const Engine& shadowing_engine() {
  static const Engine engine = [] {
    RouterTable router(expert_count, std::vector<int32_t>(expert_count, 1));
    router[1][3] = 50;
    router[25][2] = 50;
    router[31][5] = 50;
    return testing::engine_of_words({"the", "a", "i", "new york", "cat", "padding100"}, router);
  }();
  return engine;
}

TEST(CodecDecoder, ACopiedRecordCountsTheExpertOfItsText) {
  const struct {
    const char* name;
    std::function<void(PayloadWriter&)> first;
    const char* text;  // the first record, its copy, then the word row (copy's expert) predicts
  } cases[] = {
      // Counted as expert 1 when decoded, but its text is the key of slot 100.
      {"shadowed word", [](PayloadWriter& w) { w.word(1, 1, CaseClass::Lower, space); },
       "padding100 padding100 padding8 "},
      {"word with case", [](PayloadWriter& w) { w.word(1, 0, CaseClass::Capitalized, space); },
       "Cat Cat padding12 "},
      // Counted as expert 31 when decoded; the copy counts the key's expert.
      {"literal key", [](PayloadWriter& w) { w.literal("cat", space); }, "cat cat padding12 "},
      {"capitalised literal key", [](PayloadWriter& w) { w.literal("CAT", space); }, "CAT CAT padding12 "},
      {"mixed-case literal", [](PayloadWriter& w) { w.literal("cAt", space); }, "cAt cAt padding20 "},
      {"literal non-key", [](PayloadWriter& w) { w.literal("cow", space); }, "cow cow padding20 "},
  };
  for (const auto& c : cases) {
    PayloadWriter w;
    c.first(w);
    w.repeat(1, 1);
    w.word(predicted, 0, CaseClass::Lower, space);
    EXPECT_EQ(decompress(w.stream(3), shadowing_engine()), c.text) << c.name;
  }
}

TEST(CodecDecoder, LetterlessWordTakesNoCaseSymbol) {
  PayloadWriter w;  // "42" is slot 6: expert 1, position 2
  w.word(1, 2, CaseClass::Mixed, SeparatorKind::Bytes);
  EXPECT_EQ(decode(w.stream(1)), "42\r\n");
}

TEST(CodecDecoder, HeaderLengthErrors) {
  const struct {
    const char* stream;
    const char* message;
  } cases[] = {
      {"00 FF FF FF FF 0F", "string too long"},     // leading length -1
      {"00 80 80 80 80 08", "string too long"},     // 2^31: top bit of the low 32
      {"00 02 20", "vector too long"},              // one byte short
      {"00 01", "vector too long"},
      {"FF FF FF FF 0F 00", "vector too long"},     // token count -1
      {"80 80 80 80 08 00 01 01", "vector too long"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<std::length_error>(bytes_of(c.stream)), c.message) << c.stream;
  }
}

TEST(CodecDecoder, RejectsReferencesOutsideTheLists) {
  const std::string bad_distance = "corrupt stream: repeat distance outside the decoded records";
  const std::string bad_word = "corrupt stream: word index outside the vocabulary";
  const struct {
    bool literal_first;  // one record decoded before the repeat
    int32_t distance;
  } repeats[] = {{false, 1}, {true, 2}, {true, 0}};
  for (const auto& r : repeats) {
    PayloadWriter w;
    if (r.literal_first) w.literal("a", space);
    w.repeat(r.distance, 1);
    EXPECT_EQ(error_of<std::invalid_argument>(w.stream(r.literal_first ? 2 : 1)), bad_distance)
        << r.distance;
  }
  for (const int32_t position : {4, 32767}) {  // slot 31 * 4 + 4 = 128 and beyond
    PayloadWriter w;
    w.word(31, position, CaseClass::Lower, space);
    EXPECT_EQ(error_of<std::invalid_argument>(w.stream(1)), bad_word) << position;
  }
}

TEST(CodecDecoder, RejectsPayloadsThatFinishCannotWrite) {
  const char* payloads[] = {
      "00 01 01",        // state length 0
      "09 01 01 01 01 01 01 01 01 01",  // state length 9
      "02 00 05",        // leading state byte 0: not the shortest form
      "03 01",           // state cut short
      "01 01 00 00 00",  // a partial word
      "01 01 00",
  };
  for (const char* payload : payloads) {
    std::vector<uint8_t> stream = bytes_of("00 00");
    const auto bytes = bytes_of(payload);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(error_of<std::invalid_argument>(stream).rfind("corrupt stream: ", 0), 0u) << payload;
  }
}

TEST(CodecDecoder, ChecksTheEndOfThePayload) {
  PayloadWriter w;
  w.literal("ab", space);
  w.literal("cd", empty);
  const std::string end_error = "corrupt stream: payload does not end with the last record";
  EXPECT_EQ(decode(w.stream(2)), "ab cd");
  EXPECT_EQ(error_of<std::invalid_argument>(w.stream(1)), end_error);  // bytes left over
  EXPECT_EQ(error_of<std::invalid_argument>(w.stream(3)), end_error);  // state not back at 1

  std::vector<uint8_t> extra_word = w.stream(2);
  extra_word.insert(extra_word.end(), {0, 0, 0, 0});
  EXPECT_EQ(error_of<std::invalid_argument>(extra_word), end_error);
}

// The payload of `w` coded from another start state, behind a header for `records`.
std::vector<uint8_t> stream_from(const PayloadWriter& w, uint64_t start_state, uint64_t records) {
  std::vector<uint8_t> stream;
  write_varint(stream, records);
  write_varint(stream, 0);
  const auto payload = w.encoder.finish_from(start_state, false);
  stream.insert(stream.end(), payload->begin(), payload->end());
  return stream;
}

TEST(CodecDecoder, AcceptsEveryStartStateOfTheEncoder) {
  PayloadWriter w;
  w.literal("xyz", empty);
  for (const uint64_t start : {first_start_state, retry_start_state, retry_start_state + 255}) {
    EXPECT_EQ(decode(stream_from(w, start, 1)), "xyz") << start;
  }
  for (const uint64_t start : {uint64_t{2}, retry_start_state - 1, retry_start_state + 256}) {
    EXPECT_THROW(decode(stream_from(w, start, 1)), std::invalid_argument) << start;
  }
}

TEST(CodecDecoder, StopsARunawayCountOnceThePayloadIsUsedUp) {
  // Two "the " groups leave the state at 1 with every model favouring symbol 0:
  // from there each further group decodes "the " again without changing the
  // state. A huge count must end in an error, not in two billion records.
  PayloadWriter w;
  w.word(predicted, 0, CaseClass::Lower, space);
  w.word(predicted, 0, CaseClass::Lower, space);
  EXPECT_EQ(decode(w.stream(2)), "the the ");
  EXPECT_EQ(error_of<std::invalid_argument>(w.stream(0x7FFFFFFF)),
            "corrupt stream: payload used up before the last record");
}

}  // namespace
}  // namespace quibra
