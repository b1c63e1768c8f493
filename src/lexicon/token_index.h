#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/byte_class.h"
#include "lexicon/string_hash.h"

namespace quibra {

// The vocabulary's texts in one block of bytes, in token order: token t is
// bytes[offsets[t], offsets[t + 1]). One block instead of a string per token,
// so that the built-in vocabulary is constant data the program maps as it is.
struct TokenTexts {
  std::span<const char> bytes;
  std::span<const uint32_t> offsets;  // size() + 1 entries

  size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::string_view operator[](size_t t) const {
    return {bytes.data() + offsets[t], static_cast<size_t>(offsets[t + 1] - offsets[t])};
  }
};

// Lower-case token text -> token index: open addressing over a power-of-two
// table of slots, each (tag << 32) | (token + 1), 0 for an empty slot. The slot
// is where StringHash's low bits point, or the next ones; the tag (the hash's
// high 32 bits) rules out almost every other text before its bytes are read.
// At most half the slots are filled, so a search meets an empty slot soon.
struct TokenIndex {
  static constexpr int32_t absent = -1;

  TokenTexts texts;
  std::span<const uint64_t> slots;
  size_t keys = 0;  // distinct texts

  size_t size() const { return keys; }
  bool contains(std::string_view key) const { return find(key) != absent; }

  // The token of `key`, or absent.
  int32_t find(std::string_view key) const { return find(key, StringHash{}(key)); }
  // The same, for a caller that has StringHash{}(key) already.
  int32_t find(std::string_view key, uint64_t hash) const {
    return search(hash, [key](std::string_view text) { return text == key; });
  }

  // find(lower(written)), for `written` in any case, without a lowered copy:
  // hashed and compared in lower case as read.
  int32_t find_of_lower(std::string_view written) const {
    return find_of_lower(written, StringHash::of_lower(written));
  }
  // The same, for a caller that has StringHash::of_lower(written) already.
  int32_t find_of_lower(std::string_view written, uint64_t hash) const {
    return search(hash, [written](std::string_view text) {
      if (text.size() != written.size()) return false;
      for (size_t i = 0; i < text.size(); ++i) {
        if (lower_byte(written[i]) != text[i]) return false;
      }
      return true;
    });
  }

 private:
  // The token of the text among those in `hash`'s probe that `is_key` takes.
  template <typename IsKey>
  int32_t search(uint64_t hash, IsKey is_key) const {
    const uint64_t tag = hash >> 32;
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots[i];
      if (slot == 0) return absent;
      if (slot >> 32 == tag) {
        const auto token = static_cast<uint32_t>(slot) - 1;
        if (is_key(texts[token])) return static_cast<int32_t>(token);
      }
    }
  }
};

// The slots of an index over `texts`, in token order: a text met again maps
// to its later token, as when each token is assigned in turn.
std::vector<uint64_t> index_slots(const TokenTexts& texts, size_t& keys);

}  // namespace quibra
