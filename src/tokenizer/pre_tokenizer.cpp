/*
 * Cuts a text into leading whitespace and records which, joined in order, give back every byte.
 */
#include "tokenizer/pre_tokenizer.h"

#include "common/byte_class.h"

namespace quibra {

size_t skip_leading(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space_byte(text[i])) ++i;
  return i;
}

TokenizedText pre_tokenize(std::string_view text) {
  size_t position = skip_leading(text);
  // For an all-whitespace text, this holds everything and no records follow.
  TokenizedText out{text.substr(0, position), {}};
  while (position < text.size()) out.records.push_back(next_record(text, position));
  return out;
}

}  // namespace quibra
