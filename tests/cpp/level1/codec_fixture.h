#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "level1/model_set.h"
#include "level1/stream_format.h"
#include "engine/engine.h"
#include "entropy/ans_encoder.h"
#include "tokenizer/case.h"

namespace quibra::testing {

// An engine of capacity 4 whose first slots hold `words` in order and every
// other slot "padding<slot>". Slots enter the index in order, so a later slot
// takes over a key an earlier one holds, as build_lexicon does when a
// vocabulary entry equals a padding name.
Engine engine_of_words(std::initializer_list<const char*> words, RouterTable router);

// engine_of_words with the built-in router table:
//   0 "the", 1 "a", 2 "i", 3 "new york", 4 "cat", 5 "sat", 6 "42", 7 "dog".
const Engine& small_engine();

// The 64-bit FNV-1a hash of a stream, as the golden stream tests record it.
uint64_t fnv1a64(const std::vector<uint8_t>& bytes);

// "01 00 2A" -> the three bytes.
std::vector<uint8_t> bytes_of(std::string_view hex);

// Codes a hand-chosen symbol sequence against the stream's nine models, for
// streams the compressor would never write.
struct PayloadWriter {
  ModelSet models = make_model_set();
  AnsEncoder encoder;

  // A symbol, or a kind or case class as its symbol.
  template <typename Symbol>
  void symbol(FrequencyModel ModelSet::*model, Symbol s) {
    encoder.encode_symbol(models.*model, symbol_of(s));
  }
  void value(FrequencyModel ModelSet::*model, int32_t v) { encoder.encode_value(v, models.*model); }
  // Header for `records` records and no leading whitespace, then the payload.
  std::vector<uint8_t> stream(uint64_t records) const;

  // Whole groups.
  void literal(std::string_view text, SeparatorKind separator);
  void repeat(int32_t distance, int32_t length);
  // A vocabulary word: `expert` < 0 codes it as SameExpert, else as OtherExpert
  // naming that expert; `case_kind` Mixed leaves out the case symbol (for a
  // word without letters). A Bytes separator is "\r\n".
  void word(int32_t expert, int32_t position, CaseClass case_kind, SeparatorKind separator);
};

}  // namespace quibra::testing
