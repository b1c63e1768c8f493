/*
 * Supplies the fixed entries that lexicon_from_list places ahead of the remaining list words,
 * phrases first, then common words, then affixes; affixes and phrases join the vocabulary even
 * when the list lacks them, while common words only move entries already there.
 */
#include "lexicon/tables.h"

namespace quibra {

// The order of every table fixes token indices, and with them the compressed
// format: never reorder, insert or remove entries.

const std::array<std::string_view, 20> affix_table = {
    "ing", "ed",  "ly",  "tion", "ment", "ness", "able", "ible", "ous", "ist",
    "ism", "ity", "ers", "est",  "pre",  "pro",  "dis",  "mis",  "un",  "re",
};

// Placed first and all distinct, so they take tokens 0 ("of the") to 36 ("have been").
const std::array<std::string_view, 37> phrase_table = {
    "of the",     "in the",        "to the",     "on the",     "and the",   "for the",
    "to be",      "it is",         "that the",   "with the",   "at the",    "by the",
    "from the",   "this is",       "will be",    "he is",      "she is",    "john smith",
    "mary brown", "james wilson",  "new york",   "united states", "one of", "out of",
    "as a",       "in a",          "for a",      "to a",       "with a",    "of his",
    "in his",     "to his",        "and his",    "for his",    "he has",    "has been",
    "have been",
};

// A word the list lacks takes no slot and later ones move up: without "the", "be" gets token 37.
const std::array<std::string_view, 40> common_word_table = {
    "the",  "be",   "to",   "of",   "and",  "a",     "in",    "that",  "have",  "i",
    "it",   "for",  "not",  "on",   "with", "he",    "as",    "you",   "do",    "at",
    "this", "but",  "his",  "by",   "from", "they",  "we",    "say",   "her",   "she",
    "or",   "an",   "will", "my",   "one",  "all",   "would", "there", "their", "what",
};

}  // namespace quibra
