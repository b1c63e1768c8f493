#pragma once
#include <iostream>
#include <sstream>
#include <string>

#include "lexicon/lexicon.h"

namespace quibra::test {

struct BuiltLexicon {
  Lexicon lexicon;
  std::string diagnostics;  // everything written to standard error while building
};

// Builds a lexicon with std::cerr redirected into a string.
inline BuiltLexicon build_capturing(const std::string& path) {
  std::ostringstream captured;
  std::streambuf* const saved = std::cerr.rdbuf(captured.rdbuf());
  BuiltLexicon built;
  try {
    built.lexicon = build_lexicon(path);
  } catch (...) {
    std::cerr.rdbuf(saved);
    throw;
  }
  std::cerr.rdbuf(saved);
  built.diagnostics = captured.str();
  return built;
}

}  // namespace quibra::test
