#include "level2/word_transform.h"

#include <algorithm>

#include "level2/model/bytes.h"
#include "level2/model/hash.h"
#include "level2/primer.h"
#include "level2/level2.h"
#include "common/byte_class.h"
#include "tokenizer/case.h"
#include "tokenizer/pre_tokenizer.h"

namespace quibra::level2 {

namespace {

// The escape byte, like the flags, is a control character that plain text hardly uses.
constexpr uint8_t escape = 0x03;

// Codes take the high half of the byte values, every byte of them, so that the
// models see a code as one word. The first byte tells the length: 0x80..0xE3
// stand alone (100 codes), 0xE4..0xFB take one more byte (24 * 128 = 3072
// codes), 0xFC..0xFF two more (4 * 128 * 128 = 65536, more than the
// vocabulary). The common words gain most from one byte each, and the rare
// ones lose little with three (measured against other splits).
constexpr int32_t one_byte_codes = 100;
constexpr int32_t two_byte_leads = 24;
constexpr int32_t two_byte_end = one_byte_codes + two_byte_leads * 128;
constexpr int32_t three_byte_leads = 128 - one_byte_codes - two_byte_leads;
constexpr int32_t max_codes = two_byte_end + three_byte_leads * 128 * 128;
static_assert(0x80 + one_byte_codes == 0xE4 && 0x80 + one_byte_codes + two_byte_leads == 0xFC,
              "word_code_length knows where the lengths change");

// English text is some 1.6 bytes per coded byte (alice29.txt: 1.65) and
// seldom above 3 (long words of two-byte codes); a text beyond this bound
// grows its output as it goes.
constexpr uint64_t max_reserved_per_coded_byte = 4;

bool needs_escape(uint8_t c) { return c >= 0x80 || c == capitalized_word_flag || c == upper_word_flag || c == escape; }

bool all_word_bytes(std::string_view s) {
  for (char c : s) {
    if (!is_word_byte(c)) return false;
  }
  return !s.empty();
}

void put_code(std::vector<uint8_t>& out, int32_t code) {
  if (code < one_byte_codes) {
    out.push_back(static_cast<uint8_t>(0x80 + code));
  } else if (code < two_byte_end) {
    const int32_t c = code - one_byte_codes;
    out.push_back(static_cast<uint8_t>(0x80 + one_byte_codes + (c >> 7)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 127)));
  } else {
    const int32_t c = code - two_byte_end;
    out.push_back(static_cast<uint8_t>(0x80 + one_byte_codes + two_byte_leads + (c >> 14)));
    out.push_back(static_cast<uint8_t>(0x80 | ((c >> 7) & 127)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 127)));
  }
}

// Forced inline into encode_words' loop, which GCC otherwise calls it from
// twice a record (most separators are one space): 7% of the transform's time.
[[gnu::always_inline]] inline void put_literal(std::vector<uint8_t>& out, std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    if (needs_escape(c)) out.push_back(escape);
    out.push_back(c);
  }
}

// The bytes of the word at `i` (begins_coded_word): its case flag, if any,
// and its code; cut short at the end of `coded` (decode_words refuses that).
size_t word_length(std::span<const uint8_t> coded, size_t i) {
  const size_t code = coded[i] < 0x80 ? i + 1 : i;
  if (code >= coded.size()) return coded.size() - i;
  return std::min<size_t>(code + word_code_length(coded[code]), coded.size()) - i;
}

}  // namespace

std::vector<uint8_t> drop_word_spaces(std::span<const uint8_t> coded) {
  std::vector<uint8_t> out;
  out.reserve(coded.size());
  // Where the last word ended in `out`; none yet.
  size_t word_end = SIZE_MAX;
  for (size_t i = 0; i < coded.size();) {
    const uint8_t c = coded[i];
    if (c == escape) {
      // An escaped byte is a literal: copied with its escape, never a word.
      const size_t n = std::min<size_t>(2, coded.size() - i);
      out.insert(out.end(), coded.begin() + i, coded.begin() + i + n);
      i += n;
    } else if (c == word_join) {
      out.push_back(escape);
      out.push_back(word_join);
      ++i;
    } else if (begins_coded_word(c)) {
      if (out.size() == word_end) {
        out.push_back(word_join);
      } else if (word_end != SIZE_MAX && out.size() == word_end + 1 && out.back() == ' ') {
        out.pop_back();
      }
      const size_t n = word_length(coded, i);
      out.insert(out.end(), coded.begin() + i, coded.begin() + i + n);
      i += n;
      word_end = out.size();
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::vector<uint8_t> restore_word_spaces(std::span<const uint8_t> joined) {
  std::vector<uint8_t> out;
  out.reserve(joined.size() + joined.size() / 4);
  size_t word_end = SIZE_MAX;  // in `joined`
  for (size_t i = 0; i < joined.size();) {
    const uint8_t c = joined[i];
    if (c == escape) {
      if (i + 1 < joined.size() && joined[i + 1] == word_join) {
        out.push_back(word_join);
      } else {
        const size_t n = std::min<size_t>(2, joined.size() - i);
        out.insert(out.end(), joined.begin() + i, joined.begin() + i + n);
      }
      i += 2;
    } else if (c == word_join || begins_coded_word(c)) {
      if (c == word_join) {
        ++i;
        if (i >= joined.size() || !begins_coded_word(joined[i])) throw DamagedStream("level 2 join without a word");
      } else if (i == word_end) {
        out.push_back(' ');
      }
      const size_t n = word_length(joined, i);
      out.insert(out.end(), joined.begin() + i, joined.begin() + i + n);
      i += n;
      word_end = i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

WordCodes word_codes(const Lexicon& lexicon) {
  std::vector<int32_t> code_of_token(lexicon.tokens.size(), -1);
  std::vector<int32_t> token_of_code;
  for (size_t t = 0; t < lexicon.tokens.size() && token_of_code.size() < max_codes; ++t) {
    const std::string_view token = lexicon.tokens[t];
    // Only a token the index maps back to this slot decodes to itself.
    if (!all_word_bytes(token) || lexicon.index.find(token) != static_cast<int32_t>(t)) continue;
    code_of_token[t] = static_cast<int32_t>(token_of_code.size());
    token_of_code.push_back(static_cast<int32_t>(t));
  }
  auto owned = std::make_shared<std::vector<int32_t>>(std::move(code_of_token));
  owned->insert(owned->end(), token_of_code.begin(), token_of_code.end());
  WordCodes codes;
  codes.lexicon = &lexicon;
  codes.code_of_token = std::span(*owned).first(lexicon.tokens.size());
  codes.token_of_code = std::span(*owned).subspan(lexicon.tokens.size());
  codes.owned = std::move(owned);
  return codes;
}

std::vector<uint8_t> save_word_codes(const WordCodes& codes) {
  std::vector<uint8_t> out;
  append_u32(out, static_cast<uint32_t>(codes.code_of_token.size()));
  append_u32(out, static_cast<uint32_t>(codes.token_of_code.size()));
  for (const std::span<const int32_t> part : {codes.code_of_token, codes.token_of_code}) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(part.data());
    out.insert(out.end(), bytes, bytes + part.size_bytes());
  }
  const uint64_t check = data_check(out);
  append_u32(out, static_cast<uint32_t>(check));
  append_u32(out, static_cast<uint32_t>(check >> 32));
  return out;
}

WordCodes view_word_codes(const Lexicon& lexicon, std::span<const uint8_t> bytes) {
  if (bytes.empty()) throw BadPrimer("level 2's built-in word codes are missing");
  const size_t tokens = lexicon.tokens.size();
  const size_t end = bytes.size() - 8;
  if (bytes.size() < 16 || reinterpret_cast<uintptr_t>(bytes.data()) % alignof(int32_t) != 0 ||
      read_u32(bytes, 0) != tokens || read_u32(bytes, 4) > std::min<size_t>(tokens, max_codes) ||
      bytes.size() != 16 + 4 * (tokens + read_u32(bytes, 4)) ||
      data_check(bytes.first(end)) != (read_u32(bytes, end) | uint64_t{read_u32(bytes, end + 4)} << 32)) {
    throw BadPrimer("level 2's built-in word codes are damaged or not this lexicon's");
  }
  const auto* numbers = reinterpret_cast<const int32_t*>(bytes.data() + 8);
  WordCodes codes;
  codes.lexicon = &lexicon;
  codes.code_of_token = {numbers, tokens};
  codes.token_of_code = {numbers + tokens, read_u32(bytes, 4)};
  return codes;
}

std::vector<uint8_t> encode_words(std::string_view text, const WordCodes& codes) {
  const Lexicon& lexicon = *codes.lexicon;
  std::vector<uint8_t> out;
  out.reserve(text.size());
  size_t position = skip_leading(text);
  put_literal(out, text.substr(0, position));
  while (position < text.size()) {
    const TokenRecord record = next_record(text, position);
    int32_t code = -1;
    CaseClass case_of_word = CaseClass::Mixed;
    if (is_word_byte(record.text[0])) {
      case_of_word = case_class(record.text);
      if (case_of_word == CaseClass::Lower || case_of_word == CaseClass::Capitalized ||
          case_of_word == CaseClass::Upper) {
        // Most words hold no upper-case letter: they are their own lower-case
        // form. The others are looked up by their lower-case form as written,
        // without lowering a copy first.
        const int32_t token = case_of_word == CaseClass::Lower ? lexicon.index.find(record.text)
                                                               : lexicon.index.find_of_lower(record.text);
        if (token != TokenIndex::absent) code = codes.code_of_token[static_cast<size_t>(token)];
      }
    }
    if (code >= 0) {
      // A one-letter upper-case word is also capitalized; the decoder
      // capitalizes it the same.
      if (case_of_word == CaseClass::Capitalized) out.push_back(capitalized_word_flag);
      if (case_of_word == CaseClass::Upper) out.push_back(upper_word_flag);
      put_code(out, code);
    } else {
      put_literal(out, record.text);
    }
    put_literal(out, record.separator);
  }
  return out;
}

std::string decode_words(std::span<const uint8_t> coded, const WordCodes& codes, uint64_t max_length) {
  const Lexicon& lexicon = *codes.lexicon;
  std::string out;
  const size_t n = coded.size();
  // The declared length, set aside at once rather than grown by copies, but
  // no more than max_reserved_per_coded_byte times what was decoded: a forged
  // length cannot make the decoder set aside much more than that.
  out.reserve(std::min<uint64_t>(max_length, uint64_t{n} * max_reserved_per_coded_byte));
  // The next byte of a code: a byte of the high half, of which it adds 7 bits.
  auto next = [&](size_t& i) -> int32_t {
    if (i >= n || coded[i] < 0x80) throw DamagedStream("level 2 word code is cut short");
    return coded[i++] & 127;
  };
  for (size_t i = 0; i < n;) {
    uint8_t c = coded[i++];
    if (c == escape) {
      if (i >= n) throw DamagedStream("level 2 escape at the end");
      out.push_back(static_cast<char>(coded[i++]));
    } else if (c == capitalized_word_flag || c == upper_word_flag || c >= 0x80) {
      const CaseClass case_of_word = c == capitalized_word_flag ? CaseClass::Capitalized
                                  : c == upper_word_flag     ? CaseClass::Upper
                                                        : CaseClass::Lower;
      if (case_of_word != CaseClass::Lower) {
        if (i >= n || coded[i] < 0x80) throw DamagedStream("level 2 case flag without a word");
        c = coded[i++];
      }
      const int32_t lead = c - 0x80;
      int32_t code = lead;
      if (lead >= one_byte_codes + two_byte_leads) {
        code = two_byte_end + ((lead - one_byte_codes - two_byte_leads) << 14);
        code += next(i) << 7;
        code += next(i);
      } else if (lead >= one_byte_codes) {
        code = one_byte_codes + ((lead - one_byte_codes) << 7) + next(i);
      }
      if (code >= static_cast<int32_t>(codes.token_of_code.size())) {
        throw DamagedStream("level 2 word code names no word");
      }
      const std::string_view word = lexicon.tokens[static_cast<size_t>(codes.token_of_code[code])];
      const size_t start = out.size();
      out += word;
      if (case_of_word == CaseClass::Capitalized) out[start] = upper_byte(out[start]);
      if (case_of_word == CaseClass::Upper) {
        for (size_t k = start; k < out.size(); ++k) out[k] = upper_byte(out[k]);
      }
    } else {
      out.push_back(static_cast<char>(c));
    }
    if (out.size() > max_length) throw DamagedStream("level 2 text is longer than declared");
  }
  return out;
}

}  // namespace quibra::level2
