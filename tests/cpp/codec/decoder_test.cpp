// Streams the compressor never writes, built symbol by symbol: how the
// decompressor reads them and which it rejects.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "codec/stream_format.h"
#include "codec/varint.h"
#include "codec_fixture.h"
#include "tokenizer/case.h"

namespace quibra {
namespace {

using testing::bytes_of;
using testing::PayloadWriter;
using testing::small_engine;

std::string decode(const std::vector<uint8_t>& stream) {
  return testing::decompress(small_engine(), stream);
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

void literal(PayloadWriter& w, std::string_view text, int32_t separator) {
  w.symbol(&ModelSet::kind_model, Literal);
  w.value(&ModelSet::length_model, static_cast<int32_t>(text.size()));
  for (const char c : text) w.symbol(&ModelSet::byte_model, static_cast<uint8_t>(c));
  w.symbol(&ModelSet::separator_model, separator);
}

void repeat(PayloadWriter& w, int32_t distance, int32_t length) {
  w.symbol(&ModelSet::kind_model, Repeat);
  w.value(&ModelSet::distance_model, distance);
  w.value(&ModelSet::repeat_length_model, length);
}

void same_expert_word(PayloadWriter& w, int32_t position, int32_t case_kind) {
  w.symbol(&ModelSet::kind_model, SameExpert);
  w.value(&ModelSet::position_model, position);
  w.symbol(&ModelSet::case_model, case_kind);
  w.symbol(&ModelSet::separator_model, Space);
}

TEST(CodecDecoder, RepeatLongerThanItsDistanceCopiesItsOwnRecords) {
  PayloadWriter w;
  literal(w, "a", Space);
  repeat(w, 1, 3);
  EXPECT_EQ(decode(w.stream(4)), "a a a a ");

  PayloadWriter uneven;  // records of different sizes, one without a separator
  literal(uneven, "ab", Empty);
  literal(uneven, "c", Space);
  literal(uneven, "d", Empty);
  repeat(uneven, 2, 5);
  repeat(uneven, 8, 2);  // back to the first record
  EXPECT_EQ(decode(uneven.stream(10)), "abc dc dc dc abc ");
  std::vector<uint8_t> after_leading = uneven.stream(10);
  after_leading[1] = 2;  // leading length: the first record starts after "\n\n"
  after_leading.insert(after_leading.begin() + 2, {'\n', '\n'});
  EXPECT_EQ(decode(after_leading), "\n\nabc dc dc dc abc ");
}

TEST(CodecDecoder, RejectsARepeatPastTheLastRecord) {
  // The compressor never writes one; copying it would let a few damaged bytes
  // ask for any number of records.
  PayloadWriter w;
  literal(w, "a", Space);
  repeat(w, 1, 3);
  EXPECT_EQ(error_of<std::invalid_argument>(w.stream(2)),
            "corrupt stream: repeat past the last record");
  PayloadWriter huge;
  literal(huge, "a", Space);
  repeat(huge, 1, 1 << 30);
  EXPECT_EQ(error_of<std::invalid_argument>(huge.stream(3)),
            "corrupt stream: repeat past the last record");
}

TEST(CodecDecoder, RestoresCaseFromTheClass) {
  const struct {
    int32_t position;
    int32_t case_kind;
    const char* text;
  } cases[] = {
      {3, Lower, "new york "},   {3, Capitalized, "New york "}, {3, Upper, "NEW YORK "},
      {3, Title, "New York "},   {2, Capitalized, "I "},
  };
  for (const auto& c : cases) {
    PayloadWriter w;  // at the start row 0 predicts expert 0, which holds both words
    same_expert_word(w, c.position, c.case_kind);
    EXPECT_EQ(decode(w.stream(1)), c.text);
  }
}

// Capacity 4; slot 5 holds "padding100", which the padding slot 100 (expert 25)
// takes over in the index, as build_lexicon does when a vocabulary entry equals
// a padding name. Rows 1, 25 and 31 of the router each predict their own expert
// (3, 2 and 5), so the word after a copied record shows which expert the copy
// counted.
const testing::Engine& shadowing_engine() {
  static const testing::Engine engine = [] {
    testing::Engine e;
    e.lexicon.expert_count = 32;
    e.lexicon.capacity = 4;
    const char* words[] = {"the", "a", "i", "new york", "cat", "padding100"};
    for (int32_t i = 0; i < 32 * 4; ++i) {
      e.lexicon.tokens.push_back(i < 6 ? words[i] : std::string("padding").append(std::to_string(i)));
      e.lexicon.index.insert_or_assign(e.lexicon.tokens.back(), i);
    }
    e.router.assign(router_size, std::vector<int32_t>(router_size, 1));
    e.router[1][3] = 50;
    e.router[25][2] = 50;
    e.router[31][5] = 50;
    return e;
  }();
  return engine;
}

TEST(CodecDecoder, ACopiedRecordCountsTheExpertOfItsText) {
  const auto word = [](PayloadWriter& w, int32_t expert, int32_t position, int32_t case_kind) {
    w.symbol(&ModelSet::kind_model, OtherExpert);
    w.symbol(&ModelSet::expert_model, expert);
    w.value(&ModelSet::position_model, position);
    w.symbol(&ModelSet::case_model, case_kind);
    w.symbol(&ModelSet::separator_model, Space);
  };
  const struct {
    const char* name;
    std::function<void(PayloadWriter&)> first;
    const char* text;  // the first record, its copy, then the word row (copy's expert) predicts
  } cases[] = {
      // Counted as expert 1 when decoded, but its text is the key of slot 100.
      {"shadowed word", [&](PayloadWriter& w) { word(w, 1, 1, Lower); },
       "padding100 padding100 padding8 "},
      {"word with case", [&](PayloadWriter& w) { word(w, 1, 0, Capitalized); }, "Cat Cat padding12 "},
      // Counted as expert 31 when decoded; the copy counts the key's expert.
      {"literal key", [](PayloadWriter& w) { literal(w, "cat", Space); }, "cat cat padding12 "},
      {"capitalised literal key", [](PayloadWriter& w) { literal(w, "CAT", Space); },
       "CAT CAT padding12 "},
      {"mixed-case literal", [](PayloadWriter& w) { literal(w, "cAt", Space); },
       "cAt cAt padding20 "},
      {"literal non-key", [](PayloadWriter& w) { literal(w, "cow", Space); }, "cow cow padding20 "},
  };
  for (const auto& c : cases) {
    PayloadWriter w;
    c.first(w);
    repeat(w, 1, 1);
    w.symbol(&ModelSet::kind_model, SameExpert);
    w.value(&ModelSet::position_model, 0);
    w.symbol(&ModelSet::case_model, Lower);
    w.symbol(&ModelSet::separator_model, Space);
    EXPECT_EQ(testing::decompress(shadowing_engine(), w.stream(3)), c.text) << c.name;
  }
}

TEST(CodecDecoder, LetterlessWordTakesNoCaseSymbol) {
  PayloadWriter w;  // "42" is slot 6: expert 1, position 2
  w.symbol(&ModelSet::kind_model, OtherExpert);
  w.symbol(&ModelSet::expert_model, 1);
  w.value(&ModelSet::position_model, 2);
  w.symbol(&ModelSet::separator_model, Bytes);
  w.value(&ModelSet::length_model, 2);
  w.symbol(&ModelSet::byte_model, '\r');
  w.symbol(&ModelSet::byte_model, '\n');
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
  PayloadWriter at_start;
  repeat(at_start, 1, 1);
  EXPECT_EQ(error_of<std::invalid_argument>(at_start.stream(1)), bad_distance);

  PayloadWriter too_far;
  literal(too_far, "a", Space);
  repeat(too_far, 2, 1);
  EXPECT_EQ(error_of<std::invalid_argument>(too_far.stream(2)), bad_distance);

  PayloadWriter zero;
  literal(zero, "a", Space);
  repeat(zero, 0, 1);
  EXPECT_EQ(error_of<std::invalid_argument>(zero.stream(2)), bad_distance);

  for (const int32_t position : {4, 32767}) {  // slot 31 * 4 + 4 = 128 and beyond
    PayloadWriter word;
    word.symbol(&ModelSet::kind_model, OtherExpert);
    word.symbol(&ModelSet::expert_model, 31);
    word.value(&ModelSet::position_model, position);
    EXPECT_EQ(error_of<std::invalid_argument>(word.stream(1)), bad_word) << position;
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
  literal(w, "ab", Space);
  literal(w, "cd", Empty);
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
  literal(w, "xyz", Empty);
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
  same_expert_word(w, 0, Lower);
  same_expert_word(w, 0, Lower);
  EXPECT_EQ(decode(w.stream(2)), "the the ");
  EXPECT_EQ(error_of<std::invalid_argument>(w.stream(0x7FFFFFFF)),
            "corrupt stream: payload used up before the last record");
}

}  // namespace
}  // namespace quibra
