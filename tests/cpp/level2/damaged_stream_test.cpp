#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/varint.h"
#include "level2/level2.h"
#include "level2/model/arithmetic_coder.h"
#include "level2/model/coding.h"
#include "level2/short/coding.h"
#include "level2/short/layout.h"
#include "level2/short_codec.h"
#include "level2/test_texts.h"
#include "level2/word_transform.h"

namespace {

const quibra::level2::WordCodes& codes() { return quibra::level2::builtin_word_codes(); }

const std::string sample =
    "It was the best of times, it was the worst of times, it was the age of wisdom, "
    "it was the age of foolishness, it was the epoch of belief. \x01\x80 Zyzzogeton!\n";

TEST(Level2DamagedStream, EveryTruncationIsRefused) {
  const std::vector<uint8_t> stream = quibra::level2::compress(sample, codes());
  for (size_t n = 0; n < stream.size(); ++n) {
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_THROW(quibra::level2::decompress(cut, codes()), std::runtime_error) << "cut at " << n;
  }
}

TEST(Level2DamagedStream, EveryFlippedByteIsRefused) {
  const std::vector<uint8_t> stream = quibra::level2::compress(sample, codes());
  for (size_t i = 0; i < stream.size(); ++i) {
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> bad = stream;
      bad[i] ^= mask;
      EXPECT_THROW(quibra::level2::decompress(bad, codes()), std::runtime_error)
          << "byte " << i << " mask " << int{mask};
    }
  }
}

TEST(Level2DamagedStream, TrailingBytesAreRefused) {
  for (const std::string& text : {std::string(), sample}) {
    std::vector<uint8_t> stream = quibra::level2::compress(text, codes());
    stream.push_back(0);
    EXPECT_THROW(quibra::level2::decompress(stream, codes()), std::runtime_error) << text.size();
  }
}

// The model header as the encoder writes it (an empty text's stream begins
// with it), before the lengths of a forged stream.
std::vector<uint8_t> model_header() {
  const std::vector<uint8_t> empty = quibra::level2::compress("", codes());
  return {empty.begin(), empty.begin() + 2};
}

// Streams of another model are refused by what they are, before any decoding:
// quibra 0.1.0's (a varint length first, so a non-zero byte, or 0x00 0x00 for
// an empty text), model 1's (0x00 0x01, written by a build that also
// called itself 0.1.0), model 2's (0x00 0x02, quibra 0.2.0's), model 3's
// (0x00 0x03, written by 0.3.0 and 0.4.0, named by 0.4.0, which reads all its
// forms) and model 4's (0x00 0x04, quibra 0.5.0's), by the version that reads
// them.
TEST(Level2DamagedStream, OtherModelsAreRefusedByName) {
  const std::vector<uint8_t> current = quibra::level2::compress(sample, codes());
  std::vector<uint8_t> later = current;
  later[1] = static_cast<uint8_t>(later[1] + 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    const char* message;
  };
  const char* earlier = "made by an earlier level 2 model (quibra 0.1.0); read it with that version";
  const Case cases[] = {
      {"0.1.0, empty text", {0x00, 0x00, 0xC5, 0x9D, 0x1C, 0x81}, earlier},
      {"0.1.0, a text", {0x05, 0x05, 1, 2, 3, 4, 0x80, 0x00}, earlier},
      {"model 1 (also 0.1.0)", {0x00, 0x01, 0x05, 0x05, 1, 2, 3, 4, 0x80, 0x00}, earlier},
      {"model 2 (0.2.0)", {0x00, 0x02, 0x05, 0x05, 1, 2, 3, 4, 0x80, 0x00},
       "made by an earlier level 2 model (quibra 0.2.0); read it with that version"},
      {"model 3 (0.3.0 and 0.4.0)", {0x00, 0x03, 0x05, 0x05, 1, 2, 3, 4, 0x80, 0x00},
       "made by an earlier level 2 model (quibra 0.4.0); read it with that version"},
      {"model 4 (0.5.0)", {0x00, 0x04, 0x05, 0x05, 1, 2, 3, 4, 0x80, 0x00},
       "made by an earlier level 2 model (quibra 0.5.0); read it with that version"},
      {"a later model", later, "made by a later level 2 model; read it with a later version of quibra"},
      {"nothing", {}, "level 2 stream is truncated"},
      {"the mark alone", {0x00}, "level 2 stream is truncated"},
  };
  for (const Case& c : cases) {
    for (bool length_only : {false, true}) {
      try {
        if (length_only) {
          quibra::level2::stated_length(c.stream);
        } else {
          quibra::level2::decompress(c.stream, codes());
        }
        ADD_FAILURE() << c.name << " was accepted";
      } catch (const quibra::level2::InputError& e) {
        EXPECT_EQ(std::string(e.what()), c.message) << c.name << (length_only ? " (stated length)" : "");
      }
    }
  }
}

// A header may claim any length; the decoder must refuse the impossible ones
// before it allocates for them.
TEST(Level2DamagedStream, ImpossibleLengthsAreRefused) {
  struct Header {
    const char* name;
    uint64_t length;
    uint64_t coded_length;
    size_t body;
  };
  const Header headers[] = {
      {"text beyond the limit", uint64_t{1} << 40, 10, 16},
      {"coded bytes beyond what the body can hold", 100, 1000000, 16},
      {"coded bytes with no body", 10, 10, 0},
      {"coded bytes beyond what the text can need", 100, 401, 1000},
      {"huge varints", ~uint64_t{0}, ~uint64_t{0}, 64},
  };
  for (const Header& h : headers) {
    std::vector<uint8_t> stream = model_header();
    quibra::write_varint(stream, h.length);
    quibra::write_varint(stream, h.coded_length);
    stream.insert(stream.end(), 4 + h.body, 0x5A);
    EXPECT_THROW(quibra::level2::decompress(stream, codes()), std::runtime_error) << h.name;
  }
}

// How much the peak resident memory of a fresh process (a fork of this one)
// grows while it runs `f`, in KiB.
template <class F>
long peak_growth_kib(F f) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    try {
      f();
    } catch (const std::exception&) {
    }
    getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    _exit(write(fds[1], &grown, sizeof grown) == sizeof grown ? 0 : 1);
  }
  close(fds[1]);
  long grown = -1;
  if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return grown;
}

// A forged stream states a small text but a coded length as large as its
// body could hold (2840 bytes a byte of body: 186 MB here). The decoder must
// refuse it having set aside no more than a few times the stated length plus
// the model's smallest tables, not the coded length.
TEST(Level2DamagedStream, ForgedCodedLengthCannotTakeMemory) {
  std::vector<uint8_t> stream = model_header();
  stream.reserve(16 + 65536);
  quibra::write_varint(stream, 1000);
  quibra::write_varint(stream, 2840 * 65536);
  const std::string body = level2_test::random_bytes(4 + 65536, 5);
  stream.insert(stream.end(), body.begin(), body.end());
  codes();  // the vocabulary, built before measuring
  const long grown = peak_growth_kib([&] { quibra::level2::decompress(stream, codes()); });
  EXPECT_GE(grown, 0);
  EXPECT_LT(grown, 16 * 1024) << "KiB";
}

// A compact stream may declare any length its body could hold (2840 coded
// bytes a byte of body: 114 MB here). Under a cap the decoder must refuse a
// length past it before it allocates for the coded bytes or their slots.
TEST(ShortDamagedStream, ForgedLengthPastTheCapTakesNoMemory) {
  using namespace quibra::level2;
  const ShortCodec& codec = builtin_short_codec();
  // The length tree as the decoder reads it, to code the forged length.
  struct Tree {
    const uint16_t* entries;
    int32_t p(int32_t node) const { return probability_p12(short_model::expand(entries[node])); }
    void update(int32_t, int) {}
  } tree{codec.state.lengths};
  const uint64_t declared = 100'000'000;
  std::vector<uint8_t> stream{0xD4, 0x00};
  ArithmeticEncoder encoder(stream);
  Encoding coder{encoder};
  short_model::code_length(declared, tree, coder);
  encoder.finish();
  const std::string body = level2_test::random_bytes(40'000, 7);
  stream.insert(stream.end(), body.begin(), body.end());

  const long grown = peak_growth_kib([&] {
    try {
      decompress_short(codec, stream, 1000);
    } catch (const OutputTooLong&) {
      return;
    }
    _exit(2);  // refused for another reason (a length that did not forge), or accepted
  });
  EXPECT_GE(grown, 0);
  EXPECT_LT(grown, 4 * 1024) << "KiB";
}

}  // namespace
