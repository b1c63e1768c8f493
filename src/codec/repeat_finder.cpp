#include "codec/repeat_finder.h"

#include <algorithm>

#include "lexicon/lexicon.h"

namespace quibra {

namespace {

using Ids = absl::flat_hash_map<std::string_view, uint32_t, StringHash>;

// The id of `s` in `ids`, a new one (ids.size() + first_id) when it is not there yet.
uint32_t intern(std::string_view s, Ids& ids, uint32_t first_id = 0) {
  return ids.try_emplace(s, static_cast<uint32_t>(ids.size()) + first_id).first->second;
}

}  // namespace

// Maps start this large at most: a long text has far fewer distinct texts and
// pairs than records, and they grow as needed.
constexpr size_t initial_map_size = 4096;

RecordKeys intern_records(std::span<const TokenRecord> records) {
  RecordKeys out;
  out.keys.reserve(records.size());
  Ids texts;
  texts.reserve(std::min(records.size(), initial_map_size));
  out.texts.reserve(std::min(records.size(), initial_map_size));
  // Almost every separator is one space or none; they take ids 0 and 1 without
  // hashing, and the others (whitespace runs, few of them) come after.
  Ids separators;
  for (const TokenRecord& record : records) {
    const uint32_t text = intern(record.text, texts);
    if (text == out.texts.size()) out.texts.push_back(record.text);
    const std::string_view s = record.separator;
    const uint32_t separator = s == " " ? 0 : s.empty() ? 1 : intern(s, separators, 2);
    out.keys.push_back(uint64_t{text} << 32 | separator);
  }
  return out;
}

RepeatHistory start_repeat_history(const RecordKeys& ids) {
  RepeatHistory history;
  history.texts.resize(ids.texts.size());
  history.positions.resize(ids.keys.size());
  history.newest_pair.reserve(std::min(ids.keys.size(), initial_map_size));
  return history;
}

RepeatMatch find_repeat(std::span<const uint64_t> keys, int32_t i, RepeatHistory& history) {
  const int32_t n = static_cast<int32_t>(keys.size());
  const int32_t window_start = i > repeat_window ? i - repeat_window : 0;
  RepeatHistory::Text& text = history.texts[text_id(keys[i])];
  const std::vector<RepeatHistory::Position>& positions = history.positions;
  // Both chains run from newer to older positions of the text, so the first
  // position that is no candidate ends a walk.
  const int32_t oldest_ordinal =
      text.searched - std::min(repeat_candidates, repeat_positions_per_text);
  const auto candidate = [&](int32_t q) {
    return q >= window_start && positions[q].ordinal >= oldest_ordinal;
  };

  // Newest first: the first candidate of 32 records or more wins, otherwise the
  // newest of the longest.
  RepeatMatch best;
  const bool has_pair = i + 1 < n;
  const std::pair<uint64_t, uint64_t> pair{keys[i], has_pair ? keys[i + 1] : 0};
  const auto newest_pair = has_pair ? history.newest_pair.find(pair) : history.newest_pair.end();
  if (newest_pair != history.newest_pair.end()) {
    for (int32_t q = newest_pair->second; q >= 0 && candidate(q); q = positions[q].previous_pair) {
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
  }
  if (!best.found) {
    // No candidate matches two records: the newest that matches one wins.
    for (int32_t q = text.newest; q >= 0 && candidate(q); q = positions[q].previous) {
      if (keys[q] == keys[i]) {
        best = RepeatMatch{true, i - q, 1};
        break;
      }
    }
  }

  RepeatHistory::Position& position = history.positions[i];
  position.previous = text.newest;
  position.ordinal = text.searched++;
  text.newest = i;
  position.previous_pair = -1;
  if (has_pair) {
    const auto [entry, inserted] = history.newest_pair.try_emplace(pair, i);
    if (!inserted) {
      position.previous_pair = entry->second;
      entry->second = i;
    }
  }
  return best;
}

}  // namespace quibra
