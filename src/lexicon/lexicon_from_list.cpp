#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/byte_class.h"
#include "common/experts.h"
#include "lexicon/lexicon.h"
#include "lexicon/tables.h"

namespace quibra {
namespace {

// A distinct vocabulary entry -> its token, once the order is known.
using Entries = absl::flat_hash_map<std::string_view, int32_t, StringHash>;
using Entry = Entries::value_type;
constexpr int32_t kUnplaced = -1;

// Trims one line and lower-cases it in place; an empty view means "skip".
std::string_view normalise(char* begin, char* end) {
  while (end != begin && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' ')) --end;
  while (begin != end && *begin == ' ') ++begin;
  for (char* c = begin; c != end; ++c) *c = lower_byte(*c);
  return {begin, static_cast<size_t>(end - begin)};
}

void add_if_new(std::string_view entry, Entries& entries, std::vector<Entry*>& first_seen) {
  const auto [it, inserted] = entries.try_emplace(entry, kUnplaced);
  if (inserted) first_seen.push_back(&*it);
}

// Puts every distinct entry into `entries`, unplaced, and returns them in the
// order first seen: the text's lines, then any affix or phrase it lacks. The
// map is reserved for every entry up front, so it never rehashes and the
// pointers into it stay valid.
std::vector<Entry*> collect(std::string& text, Entries& entries) {
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const size_t most = lines + affix_table.size() + phrase_table.size();
  entries.reserve(most);
  std::vector<Entry*> first_seen;
  first_seen.reserve(most);

  char* const end = text.data() + text.size();
  for (char* line = text.data(); line < end;) {
    char* const line_end = std::find(line, end, '\n');
    const std::string_view entry = normalise(line, line_end);
    if (!entry.empty()) add_if_new(entry, entries, first_seen);
    line = line_end + 1;
  }
  for (std::string_view affix : affix_table) add_if_new(affix, entries, first_seen);
  for (std::string_view phrase : phrase_table) add_if_new(phrase, entries, first_seen);
  return first_seen;
}

// Gives an entry the next slot, unless it already has one.
void place(Entry& entry, std::vector<std::string_view>& tokens) {
  if (entry.second != kUnplaced) return;
  entry.second = static_cast<int32_t>(tokens.size());
  tokens.push_back(entry.first);
}

// Phrases, then the common words the vocabulary has, then affixes, then the
// rest in the order first seen.
std::vector<std::string_view> priority_order(const std::vector<Entry*>& first_seen, Entries& entries,
                                             size_t slots) {
  std::vector<std::string_view> tokens;
  tokens.reserve(slots);
  for (std::string_view phrase : phrase_table) place(*entries.find(phrase), tokens);
  for (std::string_view word : common_word_table) {
    const auto it = entries.find(word);
    if (it != entries.end()) place(*it, tokens);
  }
  for (std::string_view affix : affix_table) place(*entries.find(affix), tokens);
  for (Entry* entry : first_seen) place(*entry, tokens);
  return tokens;
}

// The blocks a run-time lexicon views.
struct Storage {
  std::vector<char> bytes;
  std::vector<uint32_t> offsets;
  std::vector<uint64_t> slots;
};

}  // namespace

Lexicon lexicon_of(std::span<const std::string_view> tokens, int32_t capacity) {
  auto storage = std::make_shared<Storage>();
  storage->offsets.reserve(tokens.size() + 1);
  storage->offsets.push_back(0);
  for (std::string_view token : tokens) {
    storage->bytes.insert(storage->bytes.end(), token.begin(), token.end());
    if (storage->bytes.size() > UINT32_MAX) throw std::length_error("vocabulary too large");
    storage->offsets.push_back(static_cast<uint32_t>(storage->bytes.size()));
  }
  Lexicon lexicon;
  lexicon.capacity = capacity;
  lexicon.tokens = {storage->bytes, storage->offsets};
  storage->slots = index_slots(lexicon.tokens, lexicon.index.keys);
  lexicon.index.texts = lexicon.tokens;
  lexicon.index.slots = storage->slots;
  lexicon.storage = std::move(storage);
  return lexicon;
}

BuiltLexicon lexicon_from_list(std::string text) {
  Entries entries;
  const std::vector<Entry*> first_seen = collect(text, entries);
  const auto n = static_cast<int32_t>(first_seen.size());
  const int32_t capacity = (n + expert_count - 1) / expert_count;
  const int32_t slots = expert_count * capacity;
  std::vector<std::string_view> tokens = priority_order(first_seen, entries, static_cast<size_t>(slots));
  // Padding slots come last, so a vocabulary entry that happens to equal a
  // padding name ends up mapped to the padding slot. Reserved: the views into
  // the names must stay valid.
  std::vector<std::string> padding;
  padding.reserve(static_cast<size_t>(slots - n));
  for (int32_t i = n; i < slots; ++i) {
    padding.push_back("padding" + std::to_string(i));
    tokens.push_back(padding.back());
  }
  BuiltLexicon built;
  built.lexicon = lexicon_of(tokens, capacity);
  built.unique_tokens = n;
  return built;
}

}  // namespace quibra
