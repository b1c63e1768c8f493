#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/experts.h"
#include "lexicon/lexicon.h"

namespace quibra {

// The symbols of case_model; Mixed is no symbol: such a token is coded as a literal.
enum class CaseClass : int32_t { Mixed = -1, Lower = 0, Capitalized = 1, Upper = 2, Title = 3 };

std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
std::string capitalize(std::string_view s);
std::string title_case(std::string_view s);
// The same three on bytes in place: a decoder appends a word, then sets its case.
void to_upper_in_place(std::span<char> s);
void capitalize_in_place(std::span<char> s);
void title_case_in_place(std::span<char> s);

// to_lower(s) written into `out`, reusing its storage; the view points into `out`.
// For hot loops that look tokens up: no allocation once `out` is large enough.
std::string_view lower_into(std::string_view s, std::string& out);

// Allocates nothing: the class comes from one scan of t, not from building the
// candidate forms.
CaseClass case_class(std::string_view t);
// Whether t holds an ASCII letter, that is, whether to_lower(t) and to_upper(t)
// differ: only then does a vocabulary word carry a case symbol.
bool holds_letter(std::string_view t);

int32_t expert_of(std::string_view t, const TokenIndex& index, int32_t capacity);
// Same result; lower-cases t into the caller's reused buffer.
int32_t expert_of(std::string_view t, const TokenIndex& index, int32_t capacity,
                  std::string& lower_buffer);

}  // namespace quibra
