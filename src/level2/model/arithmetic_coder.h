#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "level2/errors.h"

namespace quibra::level2 {

// The shortest ending of an interval [low, high]: the value in it with the
// most trailing zero bytes, and how many of its leading bytes are not zero
// (0 to 4). Written without its zeros, for a decoder that reads zeros past
// the end.
struct ShortestEnd {
  uint32_t value;
  int32_t kept;
};

inline ShortestEnd shortest_end(uint32_t low, uint32_t high) {
  for (int32_t kept = 0; kept < 4; ++kept) {
    const uint64_t unit = uint64_t{1} << (32 - 8 * kept);
    const uint64_t v = (uint64_t{low} + unit - 1) / unit * unit;
    if (v <= high) return {static_cast<uint32_t>(v), kept};
  }
  return {low, 4};
}

// Binary arithmetic coder over a 32-bit interval [low, high]. A bit with
// probability p (12 bits, of a 1) splits the interval at low + range/4096*p.
// Once low and high agree in their top byte that byte is final and goes out,
// so no carry ever has to travel back into written bytes.
class ArithmeticEncoder {
 public:
  explicit ArithmeticEncoder(std::vector<uint8_t>& out) : out_(out) {}

  void encode(int bit, int32_t p12) {
    const uint32_t mid = low_ + (high_ - low_) / 4096 * static_cast<uint32_t>(p12);
    // As in the decoder: without a branch on the bit, which the processor
    // cannot guess any better here.
    const uint32_t zeros = static_cast<uint32_t>(bit) - 1;
    high_ = mid + ((high_ - mid) & zeros);
    low_ += (mid + 1 - low_) & zeros;
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      out_.push_back(static_cast<uint8_t>(high_ >> 24));
      low_ <<= 8;
      high_ = (high_ << 8) | 255;
    }
  }

  // Writes all four bytes of low, which lies in the final interval: the
  // decoder reads exactly the bytes written, never past them.
  void finish() {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(low_ >> shift));
  }

  // For a decoder that reads zeros past the end: writes the leading bytes of
  // the value in the final interval that has the most trailing zero bytes,
  // and none of those zeros (0 to 4 bytes instead of 4).
  void finish_shortest() {
    const ShortestEnd end = shortest_end(low_, high_);
    for (int32_t i = 0; i < end.kept; ++i) out_.push_back(static_cast<uint8_t>(end.value >> (24 - 8 * i)));
  }

 private:
  std::vector<uint8_t>& out_;
  uint32_t low_ = 0;
  uint32_t high_ = 0xFFFFFFFFu;
};

class ArithmeticDecoder {
 public:
  explicit ArithmeticDecoder(std::span<const uint8_t> in) : in_(in) {
    for (int i = 0; i < 4; ++i) x_ = (x_ << 8) | next_byte();
  }

  // Whether the stream ended exactly where the encoder stopped: every byte
  // read, and the last four are the value it wrote. Any change to the final
  // bytes that still decodes the same bits fails this.
  bool at_end() const { return position_ == in_.size() && x_ == low_; }

  // The same for a stream ended by finish_shortest() whose real size is
  // `size` (the decoder was given zeros past it): the encoder shifted out as
  // many bytes as the decoder shifted in, then wrote the shortest ending of
  // the final interval, which the decoder works out again. So the size is
  // exact: an appended byte, even a zero, makes it wrong.
  bool at_shortest_end(size_t size) const {
    const ShortestEnd end = shortest_end(low_, high_);
    return position_ >= 4 && position_ - 4 + static_cast<size_t>(end.kept) == size && x_ == end.value;
  }

  int decode(int32_t p12) {
    const uint32_t mid = low_ + (high_ - low_) / 4096 * static_cast<uint32_t>(p12);
    const int bit = x_ <= mid;
    // Without a branch on the bit: a decoded bit is as unpredictable as the
    // text, and a wrong guess throws away the next bit's work begun on it.
    // Each end moves by its distance to its new value under a mask that is
    // all ones for a 0: eight operations where the two ends' masked choices
    // took ten (and any select GCC recognises here it makes a branch).
    const uint32_t zeros = static_cast<uint32_t>(bit) - 1;
    high_ = mid + ((high_ - mid) & zeros);
    low_ += (mid + 1 - low_) & zeros;
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      low_ <<= 8;
      high_ = (high_ << 8) | 255;
      x_ = (x_ << 8) | next_byte();
    }
    return bit;
  }

 private:
  // The encoder wrote every byte the decoder will read, so running out means
  // the stream was cut short.
  uint32_t next_byte() {
    if (position_ >= in_.size()) throw TruncatedStream();
    return in_[position_++];
  }

  std::span<const uint8_t> in_;
  size_t position_ = 0;
  uint32_t low_ = 0;
  uint32_t high_ = 0xFFFFFFFFu;
  uint32_t x_ = 0;
};

}  // namespace quibra::level2
