#pragma once
#include <cstddef>
#include <string_view>

#include "lexicon/lexicon.h"
#include "tokenizer/token_record.h"

namespace quibra {

// Byte length of the longest key of `index`. It walks every key, so compute it once
// per index and hand it to tokenize.
size_t max_key_length(const TokenIndex& index);

// Pre-tokenizes, joins two- and three-word phrases and splits words that are not keys.
// `max_key_length` must be max_key_length(index): no search for a key tries a longer
// text, which keeps the splitting of a long run of word bytes linear.
TokenizedText tokenize(std::string_view text, const TokenIndex& index, size_t max_key_length);

// Same result; computes max_key_length(index) on every call.
TokenizedText tokenize(std::string_view text, const TokenIndex& index);

}  // namespace quibra
