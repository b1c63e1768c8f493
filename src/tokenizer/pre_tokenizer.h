#pragma once
#include <string_view>

#include "tokenizer/token_record.h"

namespace quibra {

TokenizedText pre_tokenize(std::string_view text);

}  // namespace quibra
