#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexicon/lexicon.h"
#include "tokenizer/token_record.h"

namespace quibra {

// What the tokenizer knows about the keys of an index besides the index itself.
// A lookup in the index costs a few cache misses, and splitting a long run of word
// bytes would try every length at every byte; this filter rules out almost all of
// those tries from a few small tables. Build it once per index with key_filter.
struct KeyFilter {
  static constexpr size_t start_buckets = size_t{1} << 14;

  size_t longest = 0;                   // byte length of the longest key
  // By byte as written: the token of the one-byte text of its lower case, or
  // TokenIndex::absent. A one-byte text (most punctuation, "a", "I") gets its
  // token from this table instead of a search of the index.
  std::array<int32_t, 256> byte_tokens{};
  // For the keys of 3 bytes or more, grouped by a hash of their first 3 bytes:
  // bit m is set when the group may hold a key of length m; bit 63 stands for
  // every length from 63 up.
  std::vector<uint64_t> lengths_by_start = std::vector<uint64_t>(start_buckets, 0);
  // The same for the keys that hold a space, the only keys a phrase joined
  // from two or three records can be. They are few, so this rules out nearly
  // every phrase, where the table of all keys passes most of those that start
  // with a common word.
  static constexpr size_t phrase_start_buckets = size_t{1} << 10;
  std::vector<uint64_t> phrase_lengths_by_start = std::vector<uint64_t>(phrase_start_buckets, 0);
  // Bloom filter over all keys by their StringHash, two bits per key, about 16
  // bits per key in all.
  std::vector<uint64_t> key_bits;
};

// Walks every key of `index`.
KeyFilter key_filter(const TokenIndex& index);

// What one call decided about each distinct word of its text (a pre-tokenizer
// record of 4 bytes or more that starts with a word byte): a key, or the pieces
// it splits into. Prose repeats its words many times, and a word seen again
// then costs one lookup in this small table instead of the filter's and the
// index's. Words are keyed by their bytes as written: the decision depends on
// nothing else. A caller may keep one per thread to reuse its memory; every
// call empties it first.
//
// The words are found by open addressing with linear probing over a power of
// two of slots, at most half full, each (tag << 32) | (word number + 1), 0 for
// an empty slot: the slot is where the word's head_hash's low bits point, or
// the next ones, and the tag (its high 32 bits) rules out almost every other
// word before its bytes are compared; a word of 8 bytes or fewer is compared
// by its length and head (string_hash.h), beside its decision, rather than
// with its first occurrence, which lies anywhere in the text. An abseil map cost a 100-byte text's
// call about 700 instructions more, most of them on inserting words: most
// words of a short text are new.
struct WordDecisions {
  struct Decision {
    uint32_t first_piece = 0;
    uint32_t piece_count = 0;  // 0: the word is a key
    int32_t token = 0;         // the key's token when the word is one
  };
  struct Piece {
    uint32_t start;
    uint32_t length;
    int32_t token;  // see RecordSink::add
  };
  struct Word {
    std::string_view text;  // a view into the call's text
    uint64_t head;          // text_head(text)
    Decision decision;
  };
  std::vector<Word> words;      // in the order first met
  std::vector<uint64_t> slots;  // over `words`
  std::vector<Piece> pieces;    // of every split word, in the word's order
  // Memory for the call's text in lower case (kept for its memory only: a
  // short text's call spent about 360 instructions on allocating and freeing it).
  std::string lower;
};

// Takes the records of a text one at a time, in order.
class RecordSink {
 public:
  // `token` is index.find(to_lower(record.text)) when the tokenizer looked the
  // text up (it hands on a looked-up text of two bytes or more only when
  // found; every one-byte piece of a split word is looked up, in
  // KeyFilter::byte_tokens), else token_not_sought: a coder that needs every
  // text's token then looks up only the texts the tokenizer did not. A record
  // the pre-tokenizer cut shorter than 4 bytes is not looked up: it recurs too
  // often in a long text for a lookup per record to pay, and the coder looks
  // up each distinct text once.
  virtual void add(const TokenRecord& record, int32_t token) = 0;

 protected:
  ~RecordSink() = default;
};

// Pre-tokenizes, joins two- and three-word phrases and splits words that are not
// keys. `filter` must be key_filter(index); it only saves lookups in the index.
TokenizedText tokenize(std::string_view text, const TokenIndex& index, const KeyFilter& filter);

// Same records, handed to `sink` as they are cut instead of kept: a caller that
// keeps less per record than a TokenRecord never holds them all. Returns the
// leading whitespace.
std::string_view tokenize(std::string_view text, const TokenIndex& index, const KeyFilter& filter,
                          RecordSink& sink);
// The same, deciding each word in `decisions`.
std::string_view tokenize(std::string_view text, const TokenIndex& index, const KeyFilter& filter,
                          WordDecisions& decisions, RecordSink& sink);

// Same result; builds key_filter(index) on every call, which costs about as much
// as tokenizing a few hundred kilobytes of text.
TokenizedText tokenize(std::string_view text, const TokenIndex& index);

}  // namespace quibra
