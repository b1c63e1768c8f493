#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lexicon/builtin_word_list.h"
#include "lexicon/lexicon.h"
#include "lexicon/tables.h"

namespace quibra {
namespace {

constexpr int32_t kExpertCount = 32;

using ViewSet = std::unordered_set<std::string_view>;

// The built-in list is stored in fixed-size blocks that may cut an entry in
// two, so it is joined into one text before it is read.
std::string builtin_text() {
  const auto blocks = builtin_word_list_blocks();
  size_t total = 0;
  for (const char* block : blocks) total += std::strlen(block);
  std::string text;
  text.reserve(total);
  for (const char* block : blocks) text.append(block);
  return text;
}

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

std::string source_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (file.is_open()) return file_text(file);
  std::cerr << "'" << path << "' not found on disk. Loading embedded vocabulary chunks from binary...\n";
  return builtin_text();
}

// Trims one line and lower-cases it in place; an empty view means "skip".
std::string_view normalise(char* begin, char* end) {
  while (end != begin && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' ')) --end;
  while (begin != end && *begin == ' ') ++begin;
  for (char* c = begin; c != end; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  return {begin, static_cast<size_t>(end - begin)};
}

void add_if_new(std::string_view entry, ViewSet& seen, std::vector<std::string_view>& vocabulary) {
  if (seen.insert(entry).second) vocabulary.push_back(entry);
}

// The distinct entries in the order first seen: the source's lines, then any
// affix or phrase the source lacks. The views point into `text` or the tables.
std::vector<std::string_view> collect(std::string& text, ViewSet& seen) {
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const size_t most = lines + affix_table.size() + phrase_table.size();
  seen.reserve(most);
  std::vector<std::string_view> vocabulary;
  vocabulary.reserve(most);

  char* const end = text.data() + text.size();
  for (char* line = text.data(); line < end;) {
    char* const line_end = std::find(line, end, '\n');
    const std::string_view entry = normalise(line, line_end);
    if (!entry.empty()) add_if_new(entry, seen, vocabulary);
    line = line_end + 1;
  }
  for (std::string_view affix : affix_table) add_if_new(affix, seen, vocabulary);
  for (std::string_view phrase : phrase_table) add_if_new(phrase, seen, vocabulary);
  return vocabulary;
}

// Phrases, then the common words the vocabulary has, then affixes, then the
// rest in the order first seen.
std::vector<std::string_view> prioritise(const std::vector<std::string_view>& vocabulary, const ViewSet& seen) {
  std::vector<std::string_view> ordered;
  ordered.reserve(vocabulary.size());
  ViewSet placed;
  auto place = [&](std::string_view entry) {
    if (placed.insert(entry).second) ordered.push_back(entry);
  };
  for (std::string_view phrase : phrase_table) place(phrase);
  for (std::string_view word : common_word_table) {
    if (seen.contains(word)) place(word);
  }
  for (std::string_view affix : affix_table) place(affix);
  for (std::string_view entry : vocabulary) {
    if (!placed.contains(entry)) ordered.push_back(entry);
  }
  return ordered;
}

}  // namespace

Lexicon build_lexicon(const std::string& path) {
  std::string text = source_text(path);
  ViewSet seen;
  const std::vector<std::string_view> vocabulary = collect(text, seen);
  const auto n = static_cast<int32_t>(vocabulary.size());
  std::cerr << "Loaded " << n << " unique tokens (including N-Grams).\n";

  const std::vector<std::string_view> ordered = prioritise(vocabulary, seen);

  Lexicon lexicon;
  lexicon.expert_count = kExpertCount;
  lexicon.capacity = (n + kExpertCount - 1) / kExpertCount;
  std::cerr << "Experts: " << lexicon.expert_count << " | Capacity/Exp: " << lexicon.capacity << "\n";

  const int32_t slots = lexicon.expert_count * lexicon.capacity;
  lexicon.tokens.reserve(static_cast<size_t>(slots));
  for (std::string_view entry : ordered) lexicon.tokens.emplace_back(entry);
  for (int32_t i = n; i < slots; ++i) lexicon.tokens.push_back("padding" + std::to_string(i));

  // Sized for every slot up front so that filling never rehashes. A vocabulary
  // entry equal to a padding name ends up mapped to the padding slot.
  lexicon.index.reserve(static_cast<size_t>(slots));
  for (int32_t i = 0; i < slots; ++i) {
    lexicon.index.insert_or_assign(lexicon.tokens[static_cast<size_t>(i)], i);
  }
  return lexicon;
}

}  // namespace quibra
