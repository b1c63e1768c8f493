#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexicon/lexicon.h"
#include "module/router_state.h"
#include "tokenizer/tokenizer.h"

namespace quibra {

// One-shot stream: varint record count, varint leading length, leading whitespace,
// rANS payload. The engine data is only read; each call works on its own copies.
// `filter` is key_filter(index), built once with the engine.
std::vector<uint8_t> compress_text(std::string_view text, const TokenIndex& index,
                                   const KeyFilter& filter, const RouterTable& router, int32_t expert_count,
                                   int32_t capacity);

std::string decompress_stream(std::span<const uint8_t> stream,
                              const std::vector<std::string>& tokens, const TokenIndex& index,
                              const RouterTable& router, int32_t expert_count, int32_t capacity);

}  // namespace quibra
