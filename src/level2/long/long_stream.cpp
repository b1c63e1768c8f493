#include <algorithm>

#include "common/varint.h"
#include "level2/level2.h"
#include "level2/long/predictor.h"
#include "level2/model/bytes.h"
#include "level2/model/coding.h"
#include "level2/model/hash.h"
#include "level2/primer.h"
#include "level2/word_transform.h"

namespace quibra::level2 {

namespace {

// Match positions are 32-bit; texts stay well below that.
constexpr uint64_t max_text_bytes = uint64_t{1} << 31;

// A stream starts with a zero byte and the model byte. Streams of quibra
// 0.1.0 began with the text length, a varint: a non-zero byte, or two zeros
// for an empty text. So no stream of 0.1.0 starts like a later one, and each
// is refused by name rather than decoded with a model that did not write it.
constexpr uint8_t stream_mark = 0x00;
constexpr uint8_t model_0_1 = 0x00;  // quibra 0.1.0's empty-text stream
constexpr uint8_t model_1 = 0x01;  // 16-bit mixer, APMs on the mix itself (also called itself 0.1.0)
constexpr uint8_t model_2 = 0x02;  // mixer weights chosen by the last two bytes' kinds too (quibra 0.2.0)
constexpr uint8_t model_3 = 0x03;  // state maps with a fixed step (quibra 0.3.0 and 0.4.0)
constexpr uint8_t model_4 = 0x04;  // sibling contexts share a cache line (quibra 0.5.0)
constexpr uint8_t model_current = 0x05;  // no space coded between two words
constexpr size_t model_header_bytes = 2;
constexpr const char* earlier_model_0_1 =
    "made by an earlier level 2 model (quibra 0.1.0); read it with that version";
constexpr const char* earlier_model_0_2 =
    "made by an earlier level 2 model (quibra 0.2.0); read it with that version";
// 0.4.0 reads every form model 3 took, so it is the version to name.
constexpr const char* earlier_model_0_4 =
    "made by an earlier level 2 model (quibra 0.4.0); read it with that version";
constexpr const char* earlier_model_0_5 =
    "made by an earlier level 2 model (quibra 0.5.0); read it with that version";

// Where the stream's lengths begin, after the model header.
size_t read_model_header(std::span<const uint8_t> stream) {
  if (stream.empty()) throw TruncatedStream();
  if (stream[0] != stream_mark) {
    throw DamagedStream(earlier_model_0_1);
  }
  if (stream.size() < model_header_bytes) throw TruncatedStream();
  if (stream[1] == model_0_1 || stream[1] == model_1) {
    throw DamagedStream(earlier_model_0_1);
  }
  if (stream[1] == model_2) throw DamagedStream(earlier_model_0_2);
  if (stream[1] == model_3) throw DamagedStream(earlier_model_0_4);
  if (stream[1] == model_4) throw DamagedStream(earlier_model_0_5);
  if (stream[1] != model_current) {
    throw DamagedStream("made by a later level 2 model; read it with a later version of quibra");
  }
  return model_header_bytes;
}

// The history holds the primer, then the text: the model starts from its
// state after learning the primer, so the text is coded as a continuation of
// it (and may match into it).
template <class Coder>
void code_text(std::vector<uint8_t>& history, const Primer* primer, Coder& coder) {
  const int32_t bits = long_table_bits(history.size());
  if (primer == nullptr) {
    Predictor predictor(history, bits);
    predictor.code(coder, history.data(), history.size());
    return;
  }
  const std::unique_ptr<Predictor> predictor = primer->start(bits, history);
  const size_t primed = primer->bytes().size();
  predictor->code(coder, history.data() + primed, history.size() - primed);
}

}  // namespace

std::vector<uint8_t> compress(std::string_view text, const WordCodes& codes, const Primer* primer) {
  if (text.size() >= max_text_bytes) throw std::length_error("level 2 text is too long");
  const std::vector<uint8_t> coded = drop_word_spaces(encode_words(text, codes));
  if (coded.size() >= max_text_bytes) throw std::length_error("level 2 text is too long");
  std::vector<uint8_t> out{stream_mark, model_current};
  write_varint(out, text.size());
  write_varint(out, coded.size());
  append_u32(out, fnv1a(text));
  if (coded.empty()) return out;
  out.reserve(out.size() + coded.size() / 2);
  const std::span<const uint8_t> primed = primer != nullptr ? primer->bytes() : std::span<const uint8_t>();
  std::vector<uint8_t> history(primed.begin(), primed.end());
  history.insert(history.end(), coded.begin(), coded.end());
  ArithmeticEncoder encoder(out);
  Encoding coder{encoder};
  code_text(history, primer, coder);
  encoder.finish();
  return out;
}

uint64_t stated_length(std::span<const uint8_t> stream) {
  size_t position = read_model_header(stream);
  return read_varint(stream, position);
}

std::string decompress(std::span<const uint8_t> stream, const WordCodes& codes,
                       const Primer* primer) {
  size_t position = read_model_header(stream);
  const uint64_t length = read_varint(stream, position);
  const uint64_t coded_length = read_varint(stream, position);
  if (position + 4 > stream.size()) throw TruncatedStream();
  const uint32_t expected = read_u32(stream, position);
  position += 4;
  const std::span<const uint8_t> body = stream.subspan(position);
  // Both bounds before anything is allocated: the coded text can need no
  // more than the stated text length allows, so a forged stream cannot make
  // the decoder set aside more than a few times the length its container
  // vouched for (plus the model's tables, which grow with it).
  if (length >= max_text_bytes || coded_length > length * max_joined_per_text_byte ||
      coded_length > body.size() * max_coded_per_stream_byte) {
    throw DamagedStream("level 2 stream declares an impossible length");
  }
  if (coded_length == 0 && !body.empty()) throw DamagedStream("level 2 stream has trailing bytes");
  std::vector<uint8_t> coded;
  if (coded_length > 0) {
    const std::span<const uint8_t> primed = primer != nullptr ? primer->bytes() : std::span<const uint8_t>();
    std::vector<uint8_t> history(primed.size() + coded_length);
    std::copy(primed.begin(), primed.end(), history.begin());
    ArithmeticDecoder decoder(body);
    Decoding coder{decoder};
    code_text(history, primer, coder);
    if (!decoder.at_end()) throw DamagedStream("level 2 stream has damaged or trailing bytes");
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(primed.size()));
    coded = std::move(history);
  }
  std::string text = decode_words(restore_word_spaces(coded), codes, length);
  if (text.size() != length || fnv1a(text) != expected) {
    throw DamagedStream("level 2 stream is damaged (checksum mismatch)");
  }
  return text;
}

}  // namespace quibra::level2
