#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tokenizer/token_record.h"

namespace quibra {

constexpr int32_t repeat_window = 2'000'000;     // records looked back at most
constexpr int32_t repeat_candidates = 128;       // candidates tried per search
constexpr int32_t repeat_long_enough = 32;       // a match this long ends the search
constexpr size_t repeat_positions_per_text = 128;

// Positions of earlier records with one text, oldest first. Entries before
// `first` are dropped ones, kept until compaction so that a drop costs O(1).
struct PositionQueue {
  std::vector<int32_t> positions;
  size_t first = 0;
};

// Keyed by the exact bytes of a record's text; the views point into the records,
// which outlive the history.
using RepeatHistory = std::unordered_map<std::string_view, PositionQueue>;

struct RepeatMatch {
  bool found = false;
  int32_t distance = 0;
  int32_t length = 0;
};

// Searches earlier records with the text of records[i] for the longest run equal
// (text and separator) to the records from i on, then adds i to the history.
// The length is at most the distance and at most records.size() - i.
RepeatMatch find_repeat(std::span<const TokenRecord> records, int32_t i, RepeatHistory& history);

}  // namespace quibra
