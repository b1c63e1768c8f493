#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace quibra {

// Every record is a slice of the input text (a phrase is the words with their
// single-space separators between them, which stand contiguous in the input),
// so records are views: the input must outlive them.
struct TokenRecord {
  std::string_view text;       // never empty, except for the pieces of an over-long separator
  std::string_view separator;  // the whitespace after the text, possibly empty
};

// The token given for a record whose text the tokenizer did not look up in the
// index: a short word, a run without word bytes, or bytes glued between key
// pieces (see RecordSink).
constexpr int32_t token_not_sought = -2;

struct TokenizedText {
  std::string_view leading;  // whitespace before the first token
  std::vector<TokenRecord> records;
};

}  // namespace quibra
