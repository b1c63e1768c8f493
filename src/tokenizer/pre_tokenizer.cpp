#include "tokenizer/pre_tokenizer.h"

#include "tokenizer/byte_class.h"

namespace quibra {

TokenizedText pre_tokenize(std::string_view text) {
  TokenizedText out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && is_space_byte(text[i])) ++i;
  out.leading = text.substr(0, i);
  while (i < n) {
    // A run holds bytes of its first byte's class: a word run stops at the first
    // non-word byte, an other run at the first word or whitespace byte.
    const size_t start = i;
    const ByteClass run_class = byte_class(text[i]);
    while (i < n && byte_class(text[i]) == run_class) ++i;
    const size_t separator_start = i;
    while (i < n && is_space_byte(text[i])) ++i;
    out.records.push_back({text.substr(start, separator_start - start),
                           text.substr(separator_start, i - separator_start)});
  }
  return out;
}

}  // namespace quibra
