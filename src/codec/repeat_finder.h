#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tokenizer/token_record.h"

namespace quibra {

constexpr int32_t repeat_window = 2'000'000;     // records looked back at most
constexpr int32_t repeat_candidates = 128;       // candidates tried per search
constexpr int32_t repeat_long_enough = 32;       // a match this long ends the search
constexpr int32_t repeat_positions_per_text = 128;

// Each record as one integer, text id << 32 | separator id, so that two records
// are equal exactly when their keys are and the search compares integers, not
// bytes. Ids count distinct byte strings in the order first seen.
struct RecordKeys {
  std::vector<uint64_t> keys;           // one per record
  std::vector<std::string_view> texts;  // the text of each text id
};

RecordKeys intern_records(std::span<const TokenRecord> records);

inline uint32_t text_id(uint64_t key) { return static_cast<uint32_t>(key >> 32); }

// The searched positions of each text, newest first, as a chain through the
// records, and the same for each pair of records (a record and the one after it).
// A candidate is a searched position with the text of the record searched for,
// among the newest repeat_positions_per_text of them and inside the window.
// Only candidates on the pair chain can match two records or more, so the search
// walks that chain, and the text chain only when no candidate matches two.
struct RepeatHistory {
  struct Text {
    int32_t newest = -1;   // its last searched position, or -1
    int32_t searched = 0;  // how many of its positions were searched
  };
  // Together, since a walk reads all three fields of each position it visits.
  struct Position {
    int32_t previous;       // the searched position before it with its text, or -1
    int32_t ordinal;        // its number among its text's searched positions
    int32_t previous_pair;  // the searched position before it with its pair, or -1
  };
  std::vector<Text> texts;          // by text id
  std::vector<Position> positions;  // by record; only searched ones are set
  absl::flat_hash_map<std::pair<uint64_t, uint64_t>, int32_t> newest_pair;
};

// An empty history for the records of `ids`.
RepeatHistory start_repeat_history(const RecordKeys& ids);

struct RepeatMatch {
  bool found = false;
  int32_t distance = 0;
  int32_t length = 0;
};

// Searches earlier searched positions with the text of record i for the longest
// run of records equal (text and separator) to the records from i on, then adds
// i to the history. The length is at most the distance and at most keys.size() - i.
RepeatMatch find_repeat(std::span<const uint64_t> keys, int32_t i, RepeatHistory& history);

}  // namespace quibra
