#pragma once
#include <string_view>

#include "lexicon/lexicon.h"
#include "tokenizer/token_record.h"

namespace quibra {

// Pre-tokenizes, joins two- and three-word phrases and splits words that are not keys.
TokenizedText tokenize(std::string_view text, const TokenIndex& index);

}  // namespace quibra
