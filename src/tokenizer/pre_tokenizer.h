#pragma once
#include <cstddef>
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

// Inline, through plain pointers: the tokenizer cuts every record of a text
// here, and the call and the bounds checks of substr took about half of the
// 70 instructions a record.
inline TokenRecord next_record(std::string_view text, size_t& position) {
  // A run holds bytes of its first byte's class: a word run stops at the first
  // non-word byte, an other run at the first word or whitespace byte.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* const start = begin + position;
  const ByteClass run_class = byte_class(*start);
  const char* p = start + 1;
  while (p != end && byte_class(*p) == run_class) ++p;
  const char* const separator_start = p;
  while (p != end && is_space_byte(*p)) ++p;
  position = static_cast<size_t>(p - begin);
  return {{start, static_cast<size_t>(separator_start - start)},
          {separator_start, static_cast<size_t>(p - separator_start)}};
}

}  // namespace quibra
