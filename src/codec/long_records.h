#pragma once
#include <vector>

#include "tokenizer/token_record.h"

namespace quibra {

// Rewrites records whose text or separator is longer than the models can code
// (32,767 bytes) into several records that join back to the same bytes: a long
// text becomes pieces of 32,767 bytes (from the start) with empty separators,
// and a long separator moves into records with an empty text, 32,767 bytes
// each, after the record's text. Leaves every other record as it is.
void split_long_records(std::vector<TokenRecord>& records);

}  // namespace quibra
