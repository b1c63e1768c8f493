#include "tokenizer/case.h"

#include "common/byte_class.h"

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

CaseClass case_class(std::string_view t) {
  // Most texts hold no upper-case letter: one pass without branches finds
  // them Lower, which the full pass below would also find.
  bool any_upper = false;
  for (const char c : t) any_upper |= is_upper_letter(c);
  if (!any_upper) return CaseClass::Lower;
  // Each transform leaves a byte alone exactly when it is not a letter of the case
  // it would change, so "transform(t) == t" becomes a test on where the upper- and
  // lower-case letters stand.
  bool has_upper = false;
  bool has_lower = false;
  bool upper_after_first = false;
  bool title_holds = true;
  bool word_start = true;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (is_upper_letter(c)) {
      has_upper = true;
      upper_after_first |= i > 0;
      title_holds &= word_start;
    } else if (is_lower_letter(c)) {
      has_lower = true;
      title_holds &= !word_start;
    }
    word_start = is_space_byte(c);
  }
  if (!has_upper) return CaseClass::Lower;
  if (!upper_after_first && !is_lower_letter(t[0])) return CaseClass::Capitalized;
  if (!has_lower) return CaseClass::Upper;
  if (title_holds) return CaseClass::Title;
  return CaseClass::Mixed;
}

int32_t expert_of(std::string_view t, const TokenIndex& index, int32_t capacity,
                  std::string& lower_buffer) {
  const int32_t token = index.find(lower_into(t, lower_buffer));
  if (token == TokenIndex::absent || case_class(t) == CaseClass::Mixed) return fallback_expert;
  return token / capacity;
}

int32_t expert_of(std::string_view t, const TokenIndex& index, int32_t capacity) {
  std::string lower_buffer;
  return expert_of(t, index, capacity, lower_buffer);
}

}  // namespace quibra
