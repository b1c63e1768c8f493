/*
 * Builds the embedded word codes and primer on first use and keeps each in a function-local
 * static, so later calls return the same object.
 */
#include "level2/builtin_primer.h"

#include "engine/engine.h"
#include "level2/long/predictor_state.h"
#include "level2/model/hash.h"
#include "level2/primed_state.h"

namespace quibra::level2 {

std::unique_ptr<const Primer> checked_primer(std::string_view text, size_t size, uint32_t check,
                                             std::span<const uint8_t> saved) {
  if (text.empty()) throw BadPrimer("level 2's built-in primer is missing");
  if (text.size() != size || fnv1a(text) != check) throw BadPrimer("level 2's built-in primer is damaged");
  const PrimedState primed = read_primed_state(saved);
  // `text` has already matched `check`, so this ties the saved state to that same text.
  if (primed.text_check != check) throw BadPrimer("level 2's built-in model state was made from another primer");
  // The bytes handed on are the coded ones from the saved state; `text` itself serves only for the
  // checks above.
  return std::make_unique<const Primer>(std::vector<uint8_t>(primed.primer.begin(), primed.primer.end()),
                                        primed.table_bits, primed.state);
}

const WordCodes& builtin_word_codes() {
  static const WordCodes codes = view_word_codes(builtin_engine().lexicon, builtin_word_code_bytes());
  return codes;
}

const Primer& builtin_primer() {
  // If the check throws, the static stays uninitialized, so the next call runs it again and a null
  // pointer is never dereferenced below.
  static const std::unique_ptr<const Primer> primer =
      checked_primer(builtin_primer_text(), builtin_primer_size, builtin_primer_check, builtin_primed_state());
  return *primer;
}

}  // namespace quibra::level2
