#pragma once
#include <cstddef>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "lexicon/lexicon.h"
#include "level1/pair_map.h"
#include "tokenizer/token_record.h"

namespace quibra {

constexpr int32_t repeat_window = 2'000'000;     // records looked back at most
constexpr int32_t repeat_candidates = 128;       // candidates tried per search
constexpr int32_t repeat_long_enough = 32;       // a match this long ends the search
constexpr int32_t repeat_positions_per_text = 128;

// Each record as one integer, its record id, so that two records are equal
// (text and separator) exactly when their ids are: the search compares integers,
// not bytes, and a text keeps 4 bytes per record. A record id stands for a pair
// of a text id and a separator id. Ids count distinct values in the order first
// seen, except that separator ids 0 and 1 are one space and none.
struct RecordKeys {
  std::vector<uint32_t> keys;                // record id of each record
  std::vector<uint32_t> record_texts;        // text id of each record id
  std::vector<uint32_t> record_separators;   // separator id of each record id
  std::vector<std::string_view> texts;       // bytes of each text id
  std::vector<int32_t> text_tokens;          // of each text id: its token as the tokenizer gave it
  std::vector<std::string_view> separators = {" ", ""};  // bytes of each separator id
};

// A text with its hash, computed once per record for both maps that take it.
struct HashedText {
  std::string_view text;
  size_t hash;
  bool operator==(const HashedText& other) const { return text == other.text; }
};

// A record's bytes as the interner keys them: equal exactly when text and
// separator both are.
struct RecordBytes {
  HashedText text;
  std::string_view separator;
  bool operator==(const RecordBytes&) const = default;
};

// The separator enters by its length and first byte only: almost every one is
// a space or none, and the few records whose separators differ past their
// first byte are told apart by the comparison of equal hashes.
struct RecordBytesHash {
  size_t operator()(const RecordBytes& r) const noexcept {
    const uint64_t first = r.separator.empty() ? 0 : static_cast<unsigned char>(r.separator[0]);
    return r.text.hash ^ (r.separator.size() * 0x9E3779B97F4A7C15u + first * 0xC2B2AE3D27D4EB4Fu);
  }
};

// Builds RecordKeys one record at a time. Almost every record ends in one
// space or none: it is found, or numbered, by one lookup of its text. Any
// other record is found by one lookup of its bytes after that; only a new one
// looks up its separator, to number it. A text met for the first time always
// comes in a new record, so the ids come out in the order first seen.
//
// Texts are looked up in open addressing with linear probing over a power of
// two of slots, at most half full, as in the vocabulary's index: the slot is
// where the low bits of the text's hash point, or the next ones. A slot holds
// all that a record with a common separator needs, so that such a record,
// once its text is known, costs one slot's load: the text's first 8 bytes and
// a check (the hash's high 24 bits and the length, capped at 255) rule out
// every other text of 8 bytes or fewer without loading the text where it was
// first seen, which lies anywhere in the input, and almost every longer one
// before its bytes are compared. An abseil map cost a 100-byte text's call
// about 1,100 instructions more (50 a record), and its clear() freed its
// memory once it had grown, so that every call after a long text allocated its
// table again; these slots are emptied by one fill.
struct RecordInterner {
  static constexpr uint32_t no_record = UINT32_MAX;

  // All zeros when empty, so that emptying the table is one memset.
  struct TextSlot {
    uint64_t head;  // the text's first 8 bytes, zeros after a shorter one
    uint32_t check;
    uint32_t text;  // text id + 1, 0 for an empty slot
    // 1 + the ids of its records with separator ids 0 (one space) and 1 (none), or 0.
    std::array<uint32_t, 2> common_records;
  };

  RecordKeys ids;
  std::vector<TextSlot> text_slots;
  absl::flat_hash_map<RecordBytes, uint32_t, RecordBytesHash> other_records;  // other separators
  absl::flat_hash_map<std::string_view, uint32_t, StringHash> separator_ids;  // besides 0 and 1
};

// `expected_records` reserves the keys and sizes the maps for a short text.
RecordInterner start_interner(size_t expected_records);
// The same in an interner that held another text's records, keeping its memory.
void restart_interner(RecordInterner& interner, size_t expected_records);
// `token` as the tokenizer gave it with the record (RecordSink::add).
// `readable_end`, when given, is the end of the memory the record's text lies
// in (the input's end): the lookup may read up to 8 bytes from the text's
// start there, past the text's end.
void intern_record(RecordInterner& interner, const TokenRecord& record, int32_t token = token_not_sought,
                   const char* readable_end = nullptr);

// What earlier searches left. A candidate is a searched position with the text
// of the record searched for, among the newest repeat_positions_per_text of them
// and inside the window. Only candidates that begin with the same pair of
// records (a record and the one after it) can match two records or more, so the
// searched positions of each pair are chained, newest first, and a search walks
// its pair's chain; it looks at the newest position with the same record only
// when no candidate matches two.
//
// Positions are named by their ordinal among their text's searched positions,
// and each text keeps its candidates in a ring of its own: a pair's positions
// share its first record's text, so a walk stays inside one short ring, which
// a frequent text keeps in the cache, instead of visiting slots scattered over
// the window. Rings start small and double up to the limit; a ring that grows
// leaves its old room to the next ring of that size.
struct RepeatHistory {
  // Together in 8 bytes, since a walk reads every field of each position it
  // visits. A chain link needs only 7 bits: a position ring_limit ordinals or
  // more before the one that links to it has left the ring by the time a walk
  // could follow the link. The fingerprint lets a walk rule out most candidates
  // without loading their records, which lie anywhere in the window.
  struct Position {
    int32_t position;
    uint32_t back : 8;        // how many ordinals before it the searched position with its pair lies, or 0 for none
    uint32_t following : 24;  // repeat_fingerprint of the records after its pair
  };
  struct Ring {
    uint32_t start = 0;     // its first entry in `positions`
    uint32_t capacity = 0;  // a power of two, at most the limit
    int32_t searched = 0;   // how many of the text's positions were searched
  };
  std::vector<Ring> rings;          // by text id
  std::vector<Position> positions;  // the rings' entries, by ordinal modulo the capacity
  // By log2 of a capacity: the starts of rings left behind by rings that grew.
  std::vector<std::vector<uint32_t>> free_rings;
  std::vector<int32_t> newest;  // by record id: ordinal of its last searched position, or -1
  PairMap newest_pair;  // record id << 32 | next record id -> ordinal
};

// An empty history for the records of `ids`.
RepeatHistory start_repeat_history(const RecordKeys& ids);
// The same in a history that served another text, keeping its memory.
void restart_repeat_history(RepeatHistory& history, const RecordKeys& ids);

struct RepeatMatch {
  bool found = false;
  int32_t distance = 0;
  int32_t length = 0;
};

// One byte for each of the three records after the pair at `i` (records
// i + 2 .. i + 4; 0 past the end), a hash of its id: where two positions'
// bytes differ, so do their records.
uint32_t repeat_fingerprint(std::span<const uint32_t> keys, int32_t i);

// Searches earlier searched positions with the text of record i for the longest
// run of records equal to the records from i on, then adds i to the history.
// The length is at most the distance and at most ids.keys.size() - i.
RepeatMatch find_repeat(const RecordKeys& ids, int32_t i, RepeatHistory& history);

}  // namespace quibra
