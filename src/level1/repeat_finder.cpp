#include "level1/repeat_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "lexicon/string_hash.h"

namespace quibra {

namespace {

// Maps start this large at most: a long text has far fewer distinct texts and
// pairs than records, and they grow as needed.
constexpr size_t initial_map_size = 4096;

// The id of `key` in `ids`, a new one (the next number) when it is not there
// yet, in which case `values` gets `value` as its new last element.
template <typename Map, typename Key, typename Value>
uint32_t intern(const Key& key, const Value& value, Map& ids, std::vector<Value>& values) {
  const auto [entry, inserted] = ids.try_emplace(key, static_cast<uint32_t>(values.size()));
  if (inserted) values.push_back(value);
  return entry->second;
}

}  // namespace

RecordInterner start_interner(size_t expected_records) {
  RecordInterner interner;
  restart_interner(interner, expected_records);
  return interner;
}

namespace {

constexpr size_t least_text_slots = 16;

// Equal for equal texts; with equal heads, equal only for texts of one length.
uint32_t text_check(std::string_view text, size_t hash) {
  return (static_cast<uint32_t>(hash >> 32) & ~uint32_t{0xFF}) | static_cast<uint32_t>(std::min<size_t>(text.size(), 0xFF));
}

// The slot of `hash` in the first probe from its home that holds no text.
size_t free_text_slot(const std::vector<RecordInterner::TextSlot>& slots, uint64_t hash) {
  const size_t mask = slots.size() - 1;
  size_t i = hash & mask;
  while (slots[i].text != 0) i = (i + 1) & mask;
  return i;
}

// Doubles the slots and puts every text back.
void grow_text_slots(RecordInterner& interner) {
  std::vector<RecordInterner::TextSlot> old(2 * interner.text_slots.size());
  old.swap(interner.text_slots);
  std::vector<RecordInterner::TextSlot>& slots = interner.text_slots;
  const std::vector<std::string_view>& texts = interner.ids.texts;
  for (const RecordInterner::TextSlot& slot : old) {
    if (slot.text == 0) continue;
    const std::string_view text = texts[slot.text - 1];
    slots[free_text_slot(slots, head_hash(text, text_head(text)))] = slot;
  }
}

}  // namespace

void restart_interner(RecordInterner& interner, size_t expected_records) {
  const size_t size = std::min(expected_records, initial_map_size);
  RecordKeys& ids = interner.ids;
  ids.keys.clear();
  ids.record_texts.clear();
  ids.record_separators.clear();
  ids.texts.clear();
  ids.text_tokens.clear();
  ids.separators.assign({" ", ""});
  interner.separator_ids.clear();
  interner.other_records.clear();
  ids.keys.reserve(expected_records);
  ids.texts.reserve(size);
  ids.text_tokens.reserve(size);
  ids.record_texts.reserve(size);
  ids.record_separators.reserve(size);
  // As many slots as the text can need at most, or as a short text starts
  // with; the slots of a longer text before are kept (their memory, not their
  // count), so that the fill costs what this text needs.
  const size_t slots = std::bit_ceil(std::max(2 * size, least_text_slots));
  interner.text_slots.resize(slots);
  std::memset(interner.text_slots.data(), 0, slots * sizeof(RecordInterner::TextSlot));
}

void intern_record(RecordInterner& interner, const TokenRecord& record, int32_t token, const char* readable_end) {
  RecordKeys& ids = interner.ids;
  const uint64_t head = readable_end ? text_head(record.text, readable_end) : text_head(record.text);
  const HashedText text{record.text, head_hash(record.text, head)};
  const auto next_record = static_cast<uint32_t>(ids.record_texts.size());
  const uint32_t check = text_check(record.text, text.hash);
  std::vector<RecordInterner::TextSlot>& slots = interner.text_slots;
  RecordInterner::TextSlot* slot = nullptr;
  for (size_t mask = slots.size() - 1, i = text.hash & mask;; i = (i + 1) & mask) {
    slot = &slots[i];
    if (slot->text == 0) {
      ids.texts.push_back(record.text);
      // The token depends on the text alone, so the first record's serves.
      ids.text_tokens.push_back(token);
      *slot = RecordInterner::TextSlot{head, check, static_cast<uint32_t>(ids.texts.size()), {0, 0}};
      break;
    }
    // Equal heads and checks of texts of 8 bytes or fewer make the texts equal.
    if (slot->check == check && slot->head == head &&
        (record.text.size() <= 8 || ids.texts[slot->text - 1] == record.text)) {
      break;
    }
  }
  const uint32_t text_id = slot->text - 1;
  const std::string_view s = record.separator;
  // Almost every separator is one space or none; they need no hashing.
  const uint32_t common = s == " " ? 0 : s.empty() ? 1 : RecordInterner::no_record;
  uint32_t key = 0;
  bool new_record = false;
  if (common != RecordInterner::no_record) {
    uint32_t& known = slot->common_records[common];
    new_record = known == 0;
    if (new_record) known = next_record + 1;
    key = known - 1;
  } else {
    const auto [other, inserted] = interner.other_records.try_emplace(RecordBytes{text, s}, next_record);
    new_record = inserted;
    key = other->second;
  }
  if (new_record) {
    const uint32_t separator = common != RecordInterner::no_record ? common : intern(s, s, interner.separator_ids, ids.separators);
    ids.record_texts.push_back(text_id);
    ids.record_separators.push_back(separator);
  }
  ids.keys.push_back(key);
  // Grown only now: the slot is written through until here.
  if (2 * ids.texts.size() > slots.size()) grow_text_slots(interner);
}

RepeatHistory start_repeat_history(const RecordKeys& ids) {
  RepeatHistory history;
  restart_repeat_history(history, ids);
  return history;
}

namespace {

// The positions a search may look at: the newest this many searched positions
// of the text (both limits apply; a ring keeps the smaller).
constexpr int32_t ring_limit = std::min(repeat_candidates, repeat_positions_per_text);
static_assert(std::has_single_bit(static_cast<uint32_t>(ring_limit)), "a ring slot is a mask away");
constexpr size_t ring_sizes = std::bit_width(static_cast<uint32_t>(ring_limit));

// Room for a ring of `capacity` entries: a ring left behind at that size, else
// new room at the end.
uint32_t ring_room(RepeatHistory& history, uint32_t capacity) {
  std::vector<uint32_t>& free = history.free_rings[std::bit_width(capacity) - 1];
  if (!free.empty()) {
    const uint32_t start = free.back();
    free.pop_back();
    return start;
  }
  const auto start = static_cast<uint32_t>(history.positions.size());
  history.positions.resize(history.positions.size() + capacity);
  return start;
}

// Makes room for the text's next searched position. A ring grows only when it
// is full and below the limit; its ordinals 0 .. capacity - 1 then keep their
// slots in the doubled ring, since the mask only gains a bit.
void make_ring_room(RepeatHistory& history, RepeatHistory::Ring& ring) {
  if (static_cast<uint32_t>(ring.searched) < ring.capacity || ring.capacity == ring_limit) return;
  const uint32_t capacity = ring.capacity == 0 ? 1 : 2 * ring.capacity;
  const uint32_t start = ring_room(history, capacity);
  std::copy_n(history.positions.begin() + ring.start, ring.capacity, history.positions.begin() + start);
  if (ring.capacity != 0) history.free_rings[std::bit_width(ring.capacity) - 1].push_back(ring.start);
  ring.start = start;
  ring.capacity = capacity;
}

}  // namespace

void restart_repeat_history(RepeatHistory& history, const RecordKeys& ids) {
  history.rings.assign(ids.texts.size(), RepeatHistory::Ring{});
  history.positions.clear();
  history.free_rings.resize(ring_sizes);
  for (std::vector<uint32_t>& free : history.free_rings) free.clear();
  history.newest.assign(ids.record_texts.size(), -1);
  history.newest_pair.restart(ids.keys.size());
}

namespace {

constexpr int32_t fingerprint_records = 3;  // one byte each; with the 8-bit link, 4 bytes

// How many records past the next search a search fetches the pair slot and
// ring header of. Coding one group takes less time than a slot that misses
// the cache takes to arrive, so a fetch for the next search alone still left
// it waiting; most groups are one record, so the records fetched for are
// mostly searched, and a search inside a repeat only fetches what is never
// read. The cache lines fetched 16 ahead arrive in time: the long text's
// compression ran about 5% faster than with the next search's slot alone,
// where 4 and 8 ahead gained less.
constexpr int32_t search_lookahead = 16;
// Texts of fewer records do without: their map and rings stay in the cache
// (a map of 2^13 slots takes 128 KiB), and fetching for every search cost a
// short text's call about 170 instructions.
constexpr int32_t lookahead_records = 4096;
static_assert(ring_limit <= 128, "a chain link fits Position::back");

}  // namespace

uint32_t repeat_fingerprint(std::span<const uint32_t> keys, int32_t i) {
  const auto byte = [&](size_t at) { return keys[at] * 0x9E3779B1u >> 24; };
  const auto first = static_cast<size_t>(i) + 2;
  static_assert(fingerprint_records == 3, "the common case below gathers three bytes");
  if (first + fingerprint_records <= keys.size()) return byte(first) | byte(first + 1) << 8 | byte(first + 2) << 16;
  uint32_t fingerprint = 0;
  for (int32_t k = 0; k < fingerprint_records; ++k) {
    const size_t at = static_cast<size_t>(i) + 2 + k;
    if (at >= keys.size()) break;
    fingerprint |= byte(at) << (8 * k);
  }
  return fingerprint;
}

RepeatMatch find_repeat(const RecordKeys& ids, int32_t i, RepeatHistory& history) {
  const std::vector<uint32_t>& keys = ids.keys;
  const int32_t n = static_cast<int32_t>(keys.size());
  const int32_t window_start = i > repeat_window ? i - repeat_window : 0;
  RepeatHistory::Ring& ring = history.rings[ids.record_texts[keys[i]]];
  // The ring holds exactly the ordinals from oldest_ordinal on. Positions with
  // one text grow older as their ordinals fall, so the first ordinal that is
  // no candidate ends a walk.
  const int32_t oldest_ordinal = ring.searched - ring_limit;
  const auto at = [&](int32_t ordinal) -> RepeatHistory::Position& {
    return history.positions[ring.start + (static_cast<uint32_t>(ordinal) & (ring.capacity - 1))];
  };
  const auto candidate = [&](int32_t ordinal) {
    return ordinal >= 0 && ordinal >= oldest_ordinal && at(ordinal).position >= window_start;
  };

  // Newest first: the first candidate of 32 records or more wins, otherwise the
  // newest of the longest.
  RepeatMatch best;
  // One lookup both finds the pair's chain and puts i at its head.
  int32_t newest_pair = -1;
  if (i + 1 < n) {
    const auto [ordinal, inserted] =
        history.newest_pair.try_emplace(uint64_t{keys[i]} << 32 | keys[i + 1], ring.searched);
    if (!inserted) newest_pair = std::exchange(*ordinal, ring.searched);
  }
  const uint32_t following = repeat_fingerprint(keys, i);
  for (int32_t o = newest_pair; candidate(o);) {
    const RepeatHistory::Position& p = at(o);
    const int32_t q = p.position;
    o = p.back == 0 ? -1 : o - static_cast<int32_t>(p.back);
    // A candidate beats the best only by matching all its records up to
    // best.length. The chain gives the first two; the first record whose
    // fingerprint byte differs ends the match at the latest; only then, past
    // the fingerprint, is a record at best.length compared, so that most
    // candidates are ruled out without loading theirs.
    const uint32_t differ = p.following ^ following;
    int32_t most = std::min(n - i, i - q);
    if (differ != 0) most = std::min(most, 2 + std::countr_zero(differ) / 8);
    if (most <= best.length) continue;
    if (best.length >= 2 + fingerprint_records && keys[q + best.length] != keys[i + best.length]) continue;
    int32_t j = std::min(2, most);
    while (j < most && keys[q + j] == keys[i + j]) ++j;
    if (j > best.length) {
      best = RepeatMatch{true, i - q, j};
      if (j >= repeat_long_enough) break;
    }
  }
  int32_t& newest = history.newest[keys[i]];
  // No candidate matches two records: the newest that matches one wins.
  if (!best.found && candidate(newest)) best = RepeatMatch{true, i - at(newest).position, 1};

  newest = ring.searched;
  make_ring_room(history, ring);
  // A link of ring_limit ordinals or more could never be followed.
  const int32_t back = newest_pair < 0 ? 0 : ring.searched - newest_pair;
  at(ring.searched) = RepeatHistory::Position{i, back < ring_limit ? static_cast<uint32_t>(back) : 0u, following};
  ++ring.searched;
  // The next search starts after this group, once the caller has coded it:
  // fetch its pair's slot meanwhile, the load of a search that misses the
  // cache most as the text grows, and, for the search search_lookahead
  // records later, that slot and its text's ring header (see there).
  const int32_t next = i + (best.found ? best.length : 1);
  if (next + 1 < n) history.newest_pair.prefetch(uint64_t{keys[next]} << 32 | keys[next + 1]);
  const int32_t ahead = next + search_lookahead;
  if (n >= lookahead_records && ahead + 1 < n) {
    history.newest_pair.prefetch(uint64_t{keys[ahead]} << 32 | keys[ahead + 1]);
    __builtin_prefetch(&history.rings[ids.record_texts[keys[ahead]]]);
  }
  return best;
}

}  // namespace quibra
