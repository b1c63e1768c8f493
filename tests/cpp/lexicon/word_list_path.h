#pragma once
#include <string>

namespace quibra {

// The committed word list the built-in vocabulary is laid out from.
inline std::string word_list_path() { return QUIBRA_SOURCE_DIR "/src/lexicon/data/word_list.txt"; }

}  // namespace quibra
