#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/byte_class.h"
#include "tokenizer/token_record.h"

namespace quibra {

TokenizedText pre_tokenize(std::string_view text);

// The same cut one record at a time, for callers that look only a few records
// ahead: skip_leading returns the end of the leading whitespace; next_record,
// called while position < text.size(), returns the record that starts at
// `position` and moves `position` past its separator.
size_t skip_leading(std::string_view text);

// Eight bytes from p; little-endian, the first is the lowest.
static_assert(std::endian::native == std::endian::little, "the first byte loaded is the lowest");
inline uint64_t load_bytes(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// The first byte from p on that is not of class c, or end; eight bytes at a
// time (byte_class.h) while eight remain.
inline const char* end_of_class(const char* p, const char* end, ByteClass c) {
  for (; end - p >= 8; p += 8) {
    if (const uint64_t stop = bytes_not_of_class(load_bytes(p), c); stop != 0) return p + std::countr_zero(stop) / 8;
  }
  while (p != end && byte_class(*p) == c) ++p;
  return p;
}

// Inline, through plain pointers: the tokenizer cuts every record of a text
// here, and the call and the bounds checks of substr took about half of the
// 70 instructions a record.
inline TokenRecord next_record(std::string_view text, size_t& position) {
  // A run holds bytes of its first byte's class: a word run stops at the first
  // non-word byte, an other run at the first word or whitespace byte; its
  // separator is the whitespace after it.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* const start = begin + position;
  const ByteClass run_class = byte_class(*start);
  const char* separator_start = nullptr;
  const char* p = nullptr;
  if (end - start >= 9) {
    // Almost every record and its separator lie in the eight bytes after its
    // first: the one load finds both ends.
    const uint64_t x = load_bytes(start + 1);
    const uint64_t space = space_bytes(x);
    const uint64_t run_stop = bytes_not_of_class(x, run_class);
    if (run_stop == 0) {
      separator_start = end_of_class(start + 9, end, run_class);
    } else {
      const int run_bits = std::countr_zero(run_stop);
      separator_start = start + 1 + run_bits / 8;
      // The bytes from the separator's start on that are no whitespace.
      const uint64_t separator_stop = ~space & byte_lanes::high & (~uint64_t{0} << run_bits);
      if (separator_stop != 0) {
        p = start + 1 + std::countr_zero(separator_stop) / 8;
      } else {
        p = end_of_class(start + 9, end, ByteClass::Space);
      }
    }
  } else {
    separator_start = end_of_class(start + 1, end, run_class);
  }
  if (p == nullptr) p = end_of_class(separator_start, end, ByteClass::Space);
  position = static_cast<size_t>(p - begin);
  return {{start, static_cast<size_t>(separator_start - start)},
          {separator_start, static_cast<size_t>(p - separator_start)}};
}

}  // namespace quibra
