#include "tokenizer/pre_tokenizer.h"

#include "common/byte_class.h"

namespace quibra {

size_t skip_leading(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space_byte(text[i])) ++i;
  return i;
}

TokenRecord next_record(std::string_view text, size_t& position) {
  // A run holds bytes of its first byte's class: a word run stops at the first
  // non-word byte, an other run at the first word or whitespace byte.
  const size_t n = text.size();
  const size_t start = position;
  const ByteClass run_class = byte_class(text[position]);
  size_t i = position + 1;
  while (i < n && byte_class(text[i]) == run_class) ++i;
  const size_t separator_start = i;
  while (i < n && is_space_byte(text[i])) ++i;
  position = i;
  return {text.substr(start, separator_start - start),
          text.substr(separator_start, i - separator_start)};
}

TokenizedText pre_tokenize(std::string_view text) {
  size_t position = skip_leading(text);
  TokenizedText out{text.substr(0, position), {}};
  while (position < text.size()) out.records.push_back(next_record(text, position));
  return out;
}

}  // namespace quibra
