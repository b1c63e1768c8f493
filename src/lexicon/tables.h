/*
 * Declares the tables that decide which vocabulary entries get the lowest token indices.
 */
#pragma once
#include <array>
#include <string_view>

namespace quibra {

extern const std::array<std::string_view, 20> affix_table;
extern const std::array<std::string_view, 37> phrase_table;
extern const std::array<std::string_view, 40> common_word_table;

}  // namespace quibra
