#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/varint.h"
#include "level2/arithmetic_coder.h"
#include "level2/level2.h"
#include "level2/predictor.h"

namespace quibra::level2 {

namespace {

// Match positions are 32-bit; texts stay well below that.
constexpr uint64_t max_text_bytes = uint64_t{1} << 31;

// Every bit is coded with a probability of at most 4095/4096, so it narrows the
// coder's interval by at least that factor and costs at least 1/(4096 ln 2)
// bits: a byte of text costs at least 0.0028 bits, and one byte of stream
// stands for at most 2839 bytes of text. A length beyond that cannot be right,
// so the decoder refuses it before allocating anything.
constexpr uint64_t max_text_per_stream_byte = 2840;

// The context table grows with the text up to 2^22 slots of 16 bytes (64 MiB):
// short texts neither pay for clearing a large table nor lose anything, since
// a text fills at most a few slots per byte.
int32_t table_bits(uint64_t length) {
  const int32_t need = static_cast<int32_t>(std::bit_width(length)) + 1;
  return std::clamp(need, 12, 22);
}

uint32_t checksum(std::span<const uint8_t> bytes) {
  uint32_t h = 0x811C9DC5u;
  for (uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
  return h;
}

void write_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> compress(std::string_view text) {
  if (text.size() >= max_text_bytes) throw std::length_error("level 2 text is too long");
  const std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::vector<uint8_t> out;
  write_varint(out, text.size());
  write_u32(out, checksum(in));
  if (text.empty()) return out;
  out.reserve(out.size() + text.size() / 3);
  std::vector<uint8_t> history(text.size());
  Predictor predictor(history, table_bits(text.size()));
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

std::string decompress(std::span<const uint8_t> stream) {
  size_t position = 0;
  const uint64_t length = read_varint(stream, position);
  if (position + 4 > stream.size()) throw TruncatedStream();
  uint32_t expected = 0;
  for (int i = 0; i < 4; ++i) expected |= uint32_t{stream[position + i]} << (8 * i);
  position += 4;
  const std::span<const uint8_t> body = stream.subspan(position);
  if (length >= max_text_bytes || length > body.size() * max_text_per_stream_byte) {
    throw DamagedStream("level 2 stream declares an impossible length");
  }
  std::string text(length, '\0');
  if (length > 0) {
    const std::span<uint8_t> out(reinterpret_cast<uint8_t*>(text.data()), text.size());
    Predictor predictor(out, table_bits(length));
    ArithmeticDecoder decoder(body);
    for (uint64_t n = 0; n < length; ++n) {
      for (int i = 0; i < 8; ++i) predictor.update(decoder.decode(predictor.p()));
    }
    if (decoder.consumed() != body.size()) throw DamagedStream("level 2 stream has trailing bytes");
  } else if (!body.empty()) {
    throw DamagedStream("level 2 stream has trailing bytes");
  }
  if (checksum({reinterpret_cast<const uint8_t*>(text.data()), text.size()}) != expected) {
    throw DamagedStream("level 2 stream is damaged (checksum mismatch)");
  }
  return text;
}

}  // namespace quibra::level2
