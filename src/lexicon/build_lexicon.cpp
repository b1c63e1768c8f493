#include <fstream>
#include <string>

#include "lexicon/lexicon.h"

namespace quibra {
namespace {

// Everything the file yields until its end or a read error; a read error keeps
// what was read before it.
std::string file_text(std::ifstream& file) {
  std::string text;
  char buffer[1 << 16];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(file.gcount()));
  }
  return text;
}

}  // namespace

BuiltLexicon build_lexicon(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return builtin_lexicon();
  return lexicon_from_list(file_text(file));
}

}  // namespace quibra
