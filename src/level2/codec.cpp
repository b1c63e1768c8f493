#include <algorithm>
#include <bit>

#include "common/varint.h"
#include "level2/arithmetic_coder.h"
#include "level2/level2.h"
#include "level2/predictor.h"
#include "level2/word_transform.h"

namespace quibra::level2 {

namespace {

// Match positions are 32-bit; texts stay well below that.
constexpr uint64_t max_text_bytes = uint64_t{1} << 31;

// Every bit is coded with a probability of at most 4095/4096, so it narrows the
// coder's interval by at least that factor and costs at least 1/(4096 ln 2)
// bits: a byte costs at least 0.0028 bits, and one byte of stream stands for
// at most 2839 coded bytes. A length beyond that cannot be right, so the
// decoder refuses it before allocating anything.
constexpr uint64_t max_coded_per_stream_byte = 2840;

// The context table grows with the input up to 2^20 slots of 16 bytes (16
// MiB): short texts neither pay for clearing a large table nor lose anything,
// since a text fills at most a few slots per byte. Beyond 16 MiB the cache
// misses cost more time than the table saves bytes: on the 1.2 MB corpus
// 32 MiB saved 0.07% and was about 20% slower.
int32_t table_bits(uint64_t length) {
  const int32_t need = static_cast<int32_t>(std::bit_width(length)) + 1;
  return std::clamp(need, 12, 20);
}

uint32_t checksum(std::string_view bytes) {
  uint32_t h = 0x811C9DC5u;
  for (char b : bytes) h = (h ^ static_cast<uint8_t>(b)) * 0x01000193u;
  return h;
}

void write_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The model learns the primer's bytes as if it had coded them, so the text
// that follows is coded as a continuation of them (and may match into them).
void learn(Predictor& predictor, std::span<const uint8_t> primer) {
  for (uint8_t c : primer) {
    for (int i = 7; i >= 0; --i) {
      predictor.p();
      predictor.update((c >> i) & 1);
    }
  }
}

std::vector<uint8_t> encode_bytes(std::span<const uint8_t> in, std::span<const uint8_t> primer,
                                  std::vector<uint8_t>& out) {
  std::vector<uint8_t> history(primer.size() + in.size());
  Predictor predictor(history, table_bits(history.size()));
  learn(predictor, primer);
  ArithmeticEncoder encoder(out);
  for (uint8_t c : in) {
    for (int i = 7; i >= 0; --i) {
      const int bit = (c >> i) & 1;
      encoder.encode(bit, predictor.p());
      predictor.update(bit);
    }
  }
  encoder.finish();
  return out;
}

std::vector<uint8_t> decode_bytes(std::span<const uint8_t> body, uint64_t length, std::span<const uint8_t> primer) {
  std::vector<uint8_t> history(primer.size() + length);
  Predictor predictor(history, table_bits(history.size()));
  learn(predictor, primer);
  ArithmeticDecoder decoder(body);
  for (uint64_t n = 0; n < length; ++n) {
    for (int i = 0; i < 8; ++i) predictor.update(decoder.decode(predictor.p()));
  }
  if (!decoder.at_end()) throw DamagedStream("level 2 stream has damaged or trailing bytes");
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(primer.size()));
  return history;
}

}  // namespace

std::vector<uint8_t> compress(std::string_view text, const WordCodes& codes, std::span<const uint8_t> primer) {
  if (text.size() >= max_text_bytes) throw std::length_error("level 2 text is too long");
  const std::vector<uint8_t> coded = encode_words(text, codes);
  if (coded.size() >= max_text_bytes) throw std::length_error("level 2 text is too long");
  std::vector<uint8_t> out;
  write_varint(out, text.size());
  write_varint(out, coded.size());
  write_u32(out, checksum(text));
  if (coded.empty()) return out;
  out.reserve(out.size() + coded.size() / 2);
  return encode_bytes(coded, primer, out);
}

uint64_t stated_length(std::span<const uint8_t> stream) {
  size_t position = 0;
  return read_varint(stream, position);
}

std::string decompress(std::span<const uint8_t> stream, const WordCodes& codes,
                       std::span<const uint8_t> primer) {
  size_t position = 0;
  const uint64_t length = read_varint(stream, position);
  const uint64_t coded_length = read_varint(stream, position);
  if (position + 4 > stream.size()) throw TruncatedStream();
  uint32_t expected = 0;
  for (int i = 0; i < 4; ++i) expected |= uint32_t{stream[position + i]} << (8 * i);
  position += 4;
  const std::span<const uint8_t> body = stream.subspan(position);
  if (length >= max_text_bytes || coded_length > body.size() * max_coded_per_stream_byte) {
    throw DamagedStream("level 2 stream declares an impossible length");
  }
  if (coded_length == 0 && !body.empty()) throw DamagedStream("level 2 stream has trailing bytes");
  const std::vector<uint8_t> coded = coded_length > 0 ? decode_bytes(body, coded_length, primer) : std::vector<uint8_t>{};
  std::string text = decode_words(coded, codes, length);
  if (text.size() != length || checksum(text) != expected) {
    throw DamagedStream("level 2 stream is damaged (checksum mismatch)");
  }
  return text;
}

}  // namespace quibra::level2
