#pragma once
#include <cstddef>
#include <cstdint>

#include "level2/model/arithmetic_coder.h"

namespace quibra::level2 {

// Every bit is coded with a probability of at most 4095/4096, so it narrows
// the coder's interval by at least that factor and costs at least
// 1/(4096 ln 2) bits: a byte costs at least 0.0028 bits, and one byte of
// stream stands for at most 2839 coded bytes. A decoder refuses a length
// beyond that before allocating anything.
constexpr uint64_t max_coded_per_stream_byte = 2840;

// One loop serves encoding, decoding and plain learning: code(bit, p) codes
// the bit the encoder knows, or returns the one the decoder finds.
struct Learning {
  int code(int bit, int32_t) { return bit; }
};
struct Encoding {
  ArithmeticEncoder& encoder;
  int code(int bit, int32_t p) {
    encoder.encode(bit, p);
    return bit;
  }
};
struct Decoding {
  ArithmeticDecoder& decoder;
  int code(int, int32_t p) { return decoder.decode(p); }
};

// Codes `size` bytes at `data` (read when encoding or learning, written when
// decoding), most significant bit first, each bit at the predictor's
// probability. Per byte the predictor gives a state for its bits
// (start_byte(), a local here, so the compiler can keep it in registers
// where the predictor's members would be loaded again after each of its
// byte stores), then for bit i (0 the most significant) p(byte, i, partial)
// (in 1..4095) and update(byte, i, partial, bit), `partial` being the bits
// before it with a leading 1. The bits stay a loop: unrolled eight times it
// outgrows the processor's cache of decoded instructions, which costs more
// than settling each bit's steps at compile time saves.
template <class Predictor, class Coder>
void code_bytes(Predictor& predictor, Coder& coder, uint8_t* data, size_t size) {
  for (size_t j = 0; j < size; ++j) {
    const uint32_t known = data[j];
    auto byte = predictor.start_byte();
    int32_t partial = 1;
    for (int32_t i = 0; i < 8; ++i) {
      const int bit = coder.code(static_cast<int>(known >> (7 - i)) & 1, predictor.p(byte, i, partial));
      predictor.update(byte, i, partial, bit);
      partial = partial * 2 + bit;
    }
    data[j] = static_cast<uint8_t>(partial);
  }
}

}  // namespace quibra::level2
