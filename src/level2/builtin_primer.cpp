#include "level2/builtin_primer.h"

#include "level2/model/hash.h"

namespace quibra::level2 {

std::unique_ptr<const Primer> checked_primer(std::string_view text, size_t size, uint32_t check,
                                             const WordCodes& codes) {
  if (text.empty()) throw BadPrimer("level 2's built-in primer is missing");
  if (text.size() != size || fnv1a(text) != check) throw BadPrimer("level 2's built-in primer is damaged");
  return std::make_unique<const Primer>(encode_words(text, codes));
}

const Primer& builtin_primer() {
  static const std::unique_ptr<const Primer> primer =
      checked_primer(builtin_primer_text(), builtin_primer_size, builtin_primer_check, builtin_word_codes());
  return *primer;
}

}  // namespace quibra::level2
