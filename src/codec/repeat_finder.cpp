#include "codec/repeat_finder.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace quibra {

namespace {

// Maps start this large at most: a long text has far fewer distinct texts and
// pairs than records, and they grow as needed.
constexpr size_t initial_map_size = 4096;

// The id of `value` in `ids`, a new one (the next number) when it is not there
// yet, in which case `values` gets it as its new last element.
template <typename Map, typename Value>
uint32_t intern(const Value& value, Map& ids, std::vector<Value>& values) {
  const auto [entry, inserted] = ids.try_emplace(value, static_cast<uint32_t>(values.size()));
  if (inserted) values.push_back(value);
  return entry->second;
}

}  // namespace

RecordInterner start_interner(size_t expected_records) {
  RecordInterner interner;
  restart_interner(interner, expected_records);
  return interner;
}

void restart_interner(RecordInterner& interner, size_t expected_records) {
  const size_t size = std::min(expected_records, initial_map_size);
  RecordKeys& ids = interner.ids;
  ids.keys.clear();
  ids.record_texts.clear();
  ids.record_separators.clear();
  ids.texts.clear();
  ids.separators.assign({" ", ""});
  interner.text_ids.clear();
  interner.separator_ids.clear();
  interner.record_ids.clear();
  ids.keys.reserve(expected_records);
  ids.texts.reserve(size);
  ids.record_texts.reserve(size);
  ids.record_separators.reserve(size);
  interner.text_ids.reserve(size);
  interner.record_ids.reserve(size);
}

void intern_record(RecordInterner& interner, const TokenRecord& record) {
  RecordKeys& ids = interner.ids;
  const uint32_t text = intern(record.text, interner.text_ids, ids.texts);
  const std::string_view s = record.separator;
  // Almost every separator is one space or none; they need no hashing.
  const uint32_t separator = s == " " ? 0 : s.empty() ? 1 : intern(s, interner.separator_ids, ids.separators);
  const auto [entry, inserted] = interner.record_ids.try_emplace(
      uint64_t{text} << 32 | separator, static_cast<uint32_t>(ids.record_texts.size()));
  if (inserted) {
    ids.record_texts.push_back(text);
    ids.record_separators.push_back(separator);
  }
  ids.keys.push_back(entry->second);
}

RepeatHistory start_repeat_history(const RecordKeys& ids) {
  RepeatHistory history;
  restart_repeat_history(history, ids);
  return history;
}

void restart_repeat_history(RepeatHistory& history, const RecordKeys& ids) {
  history.searched.assign(ids.texts.size(), 0);
  history.newest.assign(ids.record_texts.size(), -1);
  // A power of two, so that a slot is a mask away; more than the window holds,
  // so that position i takes the slot of a position outside its window. What
  // an earlier text left in the slots is never read: a walk reaches only
  // positions this text searched, through newest_pair and previous_pair.
  history.positions.resize(std::bit_ceil(std::min(ids.keys.size(), size_t{repeat_window} + 1)));
  history.newest_pair.clear();
  history.newest_pair.reserve(std::min(ids.keys.size(), initial_map_size));
}

RepeatMatch find_repeat(const RecordKeys& ids, int32_t i, RepeatHistory& history) {
  const std::vector<uint32_t>& keys = ids.keys;
  const int32_t n = static_cast<int32_t>(keys.size());
  const int32_t window_start = i > repeat_window ? i - repeat_window : 0;
  int32_t& searched = history.searched[ids.record_texts[keys[i]]];
  const auto position = [&history](int32_t q) -> RepeatHistory::Position& {
    return history.positions[static_cast<size_t>(q) & (history.positions.size() - 1)];
  };
  // Positions with one text grow older as their ordinals fall, so the first
  // position that is no candidate ends a walk. The window test comes first: it
  // keeps the walk off slots that newer positions have taken over.
  const int32_t oldest_ordinal = searched - std::min(repeat_candidates, repeat_positions_per_text);
  const auto candidate = [&](int32_t q) {
    return q >= window_start && position(q).ordinal >= oldest_ordinal;
  };

  // Newest first: the first candidate of 32 records or more wins, otherwise the
  // newest of the longest.
  RepeatMatch best;
  // One lookup both finds the pair's chain and puts i at its head.
  int32_t newest_pair = -1;
  if (i + 1 < n) {
    const auto [entry, inserted] =
        history.newest_pair.try_emplace(uint64_t{keys[i]} << 32 | keys[i + 1], i);
    if (!inserted) newest_pair = std::exchange(entry->second, i);
  }
  for (int32_t q = newest_pair; q >= 0 && candidate(q); q = position(q).previous_pair) {
    const int32_t most = std::min(n - i, i - q);
    // A candidate beats the best only by matching its record at best.length too,
    // so that one comparison rules most candidates out.
    if (most <= best.length || keys[q + best.length] != keys[i + best.length]) continue;
    int32_t j = 0;
    while (j < most && keys[q + j] == keys[i + j]) ++j;
    if (j > best.length) {
      best = RepeatMatch{true, i - q, j};
      if (j >= repeat_long_enough) break;
    }
  }
  int32_t& newest = history.newest[keys[i]];
  // No candidate matches two records: the newest that matches one wins.
  if (!best.found && newest >= 0 && candidate(newest)) best = RepeatMatch{true, i - newest, 1};

  newest = i;
  position(i) = RepeatHistory::Position{searched++, newest_pair};
  return best;
}

}  // namespace quibra
