#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "lexicon/lexicon.h"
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
  std::vector<std::string_view> separators = {" ", ""};  // bytes of each separator id
};

// Builds RecordKeys one record at a time.
struct RecordInterner {
  RecordKeys ids;
  absl::flat_hash_map<std::string_view, uint32_t, StringHash> text_ids;
  absl::flat_hash_map<std::string_view, uint32_t, StringHash> separator_ids;  // besides 0 and 1
  absl::flat_hash_map<uint64_t, uint32_t> record_ids;  // text id << 32 | separator id
};

// `expected_records` reserves the keys and sizes the maps for a short text.
RecordInterner start_interner(size_t expected_records);
// The same in an interner that held another text's records, keeping its memory.
void restart_interner(RecordInterner& interner, size_t expected_records);
void intern_record(RecordInterner& interner, const TokenRecord& record);

// What earlier searches left. A candidate is a searched position with the text
// of the record searched for, among the newest repeat_positions_per_text of them
// and inside the window. Only candidates that begin with the same pair of
// records (a record and the one after it) can match two records or more, so the
// searched positions of each pair are chained, newest first, and a search walks
// its pair's chain; it looks at the newest position with the same record only
// when no candidate matches two.
struct RepeatHistory {
  // Together, since a walk reads both fields of each position it visits.
  struct Position {
    int32_t ordinal;        // its number among its text's searched positions
    int32_t previous_pair;  // the searched position before it with its pair, or -1
  };
  std::vector<int32_t> searched;  // by text id: how many of its positions were searched
  std::vector<int32_t> newest;    // by record id: its last searched position, or -1
  // By position modulo its size (a power of two): only positions inside the
  // window are read, so a long text keeps the window's worth, not one per
  // record. Only searched positions are set.
  std::vector<Position> positions;
  absl::flat_hash_map<uint64_t, int32_t> newest_pair;  // record id << 32 | next record id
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

// Searches earlier searched positions with the text of record i for the longest
// run of records equal to the records from i on, then adds i to the history.
// The length is at most the distance and at most ids.keys.size() - i.
RepeatMatch find_repeat(const RecordKeys& ids, int32_t i, RepeatHistory& history);

}  // namespace quibra
