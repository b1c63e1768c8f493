#pragma once
#include <cstddef>
#include <string_view>

#include "tokenizer/token_record.h"

namespace quibra {

TokenizedText pre_tokenize(std::string_view text);

// The same cut one record at a time, for callers that look only a few records
// ahead: skip_leading returns the end of the leading whitespace; next_record,
// called while position < text.size(), returns the record that starts at
// `position` and moves `position` past its separator.
size_t skip_leading(std::string_view text);
TokenRecord next_record(std::string_view text, size_t& position);

}  // namespace quibra
