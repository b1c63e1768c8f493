#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

namespace quibra {

// Hash that lets the index be searched with a string_view, without building a string.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return absl::Hash<std::string_view>{}(s); }
};

// Lower-case token text -> token index. Look keys up with index.find(std::string_view).
// Open addressing: a lookup probes one small group of slots instead of chasing
// list nodes, which is most of its cost in the tokenizer and the coder.
using TokenIndex = absl::flat_hash_map<std::string, int32_t, StringHash, std::equal_to<>>;

struct Lexicon {
  std::vector<std::string> tokens;  // expert_count * capacity slots
  TokenIndex index;
  int32_t expert_count = 0;
  int32_t capacity = 0;
};

// Reads the vocabulary from `path`, or from the built-in list when it cannot be
// opened; writes its diagnostic lines to standard error.
Lexicon build_lexicon(const std::string& path);

}  // namespace quibra
