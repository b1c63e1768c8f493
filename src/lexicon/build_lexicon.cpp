#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "lexicon/builtin_word_list.h"
#include "lexicon/lexicon.h"
#include "lexicon/tables.h"
#include "common/byte_class.h"
#include "common/experts.h"

namespace quibra {
namespace {

// A vocabulary entry as stored in the index: its text and, once the order is
// known, its token index.
using Entry = TokenIndex::value_type;
constexpr int32_t kUnplaced = -1;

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

// The file's text, or the built-in list's when the file cannot be opened.
std::string source_text(const std::string& path, bool& builtin) {
  std::ifstream file(path, std::ios::binary);
  builtin = !file.is_open();
  return builtin ? builtin_text() : file_text(file);
}

// Trims one line and lower-cases it in place; an empty view means "skip".
std::string_view normalise(char* begin, char* end) {
  while (end != begin && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' ')) --end;
  while (begin != end && *begin == ' ') ++begin;
  for (char* c = begin; c != end; ++c) *c = lower_byte(*c);
  return {begin, static_cast<size_t>(end - begin)};
}

void add_if_new(std::string_view entry, TokenIndex& index, std::vector<Entry*>& first_seen) {
  const auto [it, inserted] = index.try_emplace(std::string(entry), kUnplaced);
  if (inserted) first_seen.push_back(&*it);
}

// Puts every distinct entry into `index`, unplaced, and returns them in the
// order first seen: the source's lines, then any affix or phrase it lacks.
// The index doubles as the set of entries seen, so each entry is hashed and
// stored once. The index is reserved for every entry and padding slot up front,
// so it never rehashes and the pointers into it stay valid.
std::vector<Entry*> collect(std::string& text, TokenIndex& index) {
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const size_t most = lines + affix_table.size() + phrase_table.size();
  // Room for every slot, padding included, so that filling never rehashes.
  index.reserve(most + expert_count - 1);
  std::vector<Entry*> first_seen;
  first_seen.reserve(most);

  char* const end = text.data() + text.size();
  for (char* line = text.data(); line < end;) {
    char* const line_end = std::find(line, end, '\n');
    const std::string_view entry = normalise(line, line_end);
    if (!entry.empty()) add_if_new(entry, index, first_seen);
    line = line_end + 1;
  }
  for (std::string_view affix : affix_table) add_if_new(affix, index, first_seen);
  for (std::string_view phrase : phrase_table) add_if_new(phrase, index, first_seen);
  return first_seen;
}

// Gives an entry the next slot, unless it already has one.
void place(Entry& entry, std::vector<std::string>& tokens) {
  if (entry.second != kUnplaced) return;
  entry.second = static_cast<int32_t>(tokens.size());
  tokens.push_back(entry.first);
}

// Phrases, then the common words the vocabulary has, then affixes, then the
// rest in the order first seen.
void place_in_priority_order(const std::vector<Entry*>& first_seen, Lexicon& lexicon) {
  for (std::string_view phrase : phrase_table) place(*lexicon.index.find(phrase), lexicon.tokens);
  for (std::string_view word : common_word_table) {
    const auto it = lexicon.index.find(word);
    if (it != lexicon.index.end()) place(*it, lexicon.tokens);
  }
  for (std::string_view affix : affix_table) place(*lexicon.index.find(affix), lexicon.tokens);
  for (Entry* entry : first_seen) place(*entry, lexicon.tokens);
}

}  // namespace

BuiltLexicon build_lexicon(const std::string& path) {
  BuiltLexicon built;
  std::string text = source_text(path, built.builtin);
  Lexicon& lexicon = built.lexicon;
  const std::vector<Entry*> first_seen = collect(text, lexicon.index);
  const auto n = static_cast<int32_t>(first_seen.size());
  built.unique_tokens = n;
  lexicon.capacity = (n + expert_count - 1) / expert_count;

  const int32_t slots = expert_count * lexicon.capacity;
  lexicon.tokens.reserve(static_cast<size_t>(slots));
  place_in_priority_order(first_seen, lexicon);
  // Padding slots come last, so a vocabulary entry that happens to equal a
  // padding name ends up mapped to the padding slot.
  for (int32_t i = n; i < slots; ++i) {
    lexicon.tokens.push_back("padding" + std::to_string(i));
    lexicon.index.insert_or_assign(lexicon.tokens.back(), i);
  }
  return built;
}

}  // namespace quibra
