#include "tokenizer/case.h"

#include <cstring>

#include "common/byte_class.h"
#include "lexicon/string_hash.h"

namespace quibra {

std::string_view lower_into(std::string_view s, std::string& out) {
  out.resize(s.size());
  // Through plain pointers taken once: a byte stored through out[i] may alias
  // the string's own pointer, so the loop reloaded it every byte and could not
  // be vectorised, at a twentieth of a long text's compression. The input is
  // never `out` itself (the callers lower a text of the input into a buffer).
  char* const to = out.data();
  const char* const from = s.data();
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) to[i] = lower_byte(from[i]);
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  lower_into(s, out);
  return out;
}

void to_upper_in_place(std::span<char> s) {
  for (char& c : s) c = upper_byte(c);
}

void capitalize_in_place(std::span<char> s) {
  for (char& c : s) c = lower_byte(c);
  if (!s.empty()) s[0] = upper_byte(s[0]);
}

void title_case_in_place(std::span<char> s) {
  bool word_start = true;
  for (char& c : s) {
    if (is_space_byte(c)) {
      word_start = true;
    } else {
      c = word_start ? upper_byte(c) : lower_byte(c);
      word_start = false;
    }
  }
}

namespace {

std::string transformed(std::string_view s, void (*transform)(std::span<char>)) {
  std::string out(s);
  transform(out);
  return out;
}

}  // namespace

std::string to_upper(std::string_view s) { return transformed(s, to_upper_in_place); }
std::string capitalize(std::string_view s) { return transformed(s, capitalize_in_place); }
std::string title_case(std::string_view s) { return transformed(s, title_case_in_place); }

bool holds_letter(std::string_view t) {
  for (const char c : t) {
    if (is_upper_letter(c) || is_lower_letter(c)) return true;
  }
  return false;
}

namespace {

uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint64_t load4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Whether s holds an ASCII upper-case letter, 8 bytes at a time
// (upper_letter_bytes). Loads may overlap (a byte looked at twice changes no
// answer), so a text of any length takes whole loads only: the byte-wise loop
// the compiler vectorises spent most of its time on a short word in getting
// started and finishing. Always inline: as a call it cost case_class half of
// what it saved.
[[gnu::always_inline]] inline bool any_upper_letter(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t found = 0;
  if (n >= 8) {
    for (; n > 8; p += 8, n -= 8) found |= upper_letter_bytes(load8(p));
    found |= upper_letter_bytes(load8(p + n - 8));
  } else if (n >= 4) {
    found = upper_letter_bytes(load4(p) | load4(p + n - 4) << 32);
  } else if (n > 0) {
    found = upper_letter_bytes(uint64_t{static_cast<unsigned char>(p[0])} |
                               uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                               uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
  }
  return found != 0;
}

}  // namespace

CaseClass case_class(std::string_view t) {
  // Most texts hold no upper-case letter, and most of the others only as
  // their first byte: those are Lower and Capitalized.
  if (!any_upper_letter(t)) return CaseClass::Lower;
  if (!any_upper_letter(t.substr(1))) return CaseClass::Capitalized;
  // An upper-case letter stands after the first byte. Each transform leaves a
  // byte alone exactly when it is not a letter of the case it would change, so
  // "transform(t) == t" becomes a test on where the upper- and lower-case
  // letters stand.
  bool has_lower = false;
  bool title_holds = true;
  bool word_start = true;
  for (const char c : t) {
    if (is_upper_letter(c)) {
      title_holds &= word_start;
    } else if (is_lower_letter(c)) {
      has_lower = true;
      title_holds &= !word_start;
    }
    word_start = is_space_byte(c);
  }
  if (!has_lower) return CaseClass::Upper;
  if (title_holds) return CaseClass::Title;
  return CaseClass::Mixed;
}

int32_t expert_of(std::string_view t, const TokenIndex& index, int32_t capacity,
                  std::string& lower_buffer) {
  // t must not view lower_buffer, which is overwritten before case_class reads t.
  const int32_t token = index.find(lower_into(t, lower_buffer));
  if (token == TokenIndex::absent || case_class(t) == CaseClass::Mixed) return fallback_expert;
  // Each run of capacity consecutive tokens shares an expert: with capacity 1000, token 2500 gives
  // 2.
  return token / capacity;
}

int32_t expert_of(std::string_view t, const TokenIndex& index, int32_t capacity) {
  std::string lower_buffer;
  return expert_of(t, index, capacity, lower_buffer);
}

}  // namespace quibra
