#pragma once
#include <vector>

#include "tokenizer/token_record.h"

namespace quibra {

// Appends `record` to `out`, or, when its text or separator is longer than the
// models can code (32,767 bytes), several records that join back to the same
// bytes: a long text becomes pieces of 32,767 bytes (from the start) with empty
// separators, and a long separator moves into records with an empty text,
// 32,767 bytes each, after the record's text.
void split_long_record(const TokenRecord& record, std::vector<TokenRecord>& out);

}  // namespace quibra
