#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/model_set.h"
#include "entropy/ans_encoder.h"
#include "lexicon/lexicon.h"
#include "module/router_state.h"
#include "tokenizer/tokenizer.h"

namespace quibra::testing {

struct Engine {
  Lexicon lexicon;
  RouterTable router;
  KeyFilter filter;  // key_filter(lexicon.index)
};

// The engine every call of the module uses: built-in word list and router table.
const Engine& builtin_engine();

// A hand-made vocabulary of capacity 4 with the built-in router table:
//   0 "the", 1 "a", 2 "i", 3 "new york", 4 "cat", 5 "sat", 6 "42", 7 "dog",
//   every other slot "padding<slot>".
const Engine& small_engine();

std::vector<uint8_t> compress(const Engine& engine, std::string_view text);
std::string decompress(const Engine& engine, std::span<const uint8_t> stream);

// "01 00 2A" -> the three bytes.
std::vector<uint8_t> bytes_of(std::string_view hex);

// Codes a hand-chosen symbol sequence against the stream's nine models, for
// streams the compressor would never write.
struct PayloadWriter {
  ModelSet models = make_model_set(32);
  AnsEncoder encoder;

  void symbol(FrequencyModel ModelSet::*model, int32_t s) { encoder.encode_symbol(models.*model, s); }
  void value(FrequencyModel ModelSet::*model, int32_t v) { encoder.encode_value(v, models.*model); }
  // Header for `records` records and no leading whitespace, then the payload.
  std::vector<uint8_t> stream(uint64_t records) const;
};

}  // namespace quibra::testing
