#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexicon/token_index.h"

namespace quibra {

struct Lexicon {
  TokenTexts tokens;  // expert_count * capacity slots
  TokenIndex index;   // over `tokens`
  int32_t capacity = 0;
  // The blocks `tokens` and `index` view when they were made at run time;
  // empty for the built-in vocabulary, which is constant data. Copies share it.
  std::shared_ptr<const void> storage;
};

// A lexicon over a copy of `tokens`, in their order; a text given twice maps to
// its later slot.
Lexicon lexicon_of(std::span<const std::string_view> tokens, int32_t capacity);

// A lexicon and what building it found, for a front end that reports it.
struct BuiltLexicon {
  Lexicon lexicon;
  bool builtin = false;       // the file could not be opened: the built-in list was read
  int32_t unique_tokens = 0;  // distinct entries, phrases and affixes included
};

// The vocabulary a word list's text gives: its lines, trimmed and lower-cased,
// and the phrases and affixes it lacks, in the codec's order, padded to whole
// experts.
BuiltLexicon lexicon_from_list(std::string text);

// The built-in vocabulary: lexicon_from_list of the built-in word list, laid
// out when the library was built (no work at run time).
BuiltLexicon builtin_lexicon();

// Reads the vocabulary from `path`, or the built-in one when it cannot be
// opened.
BuiltLexicon build_lexicon(const std::string& path);

}  // namespace quibra
