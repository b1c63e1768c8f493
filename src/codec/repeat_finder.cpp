#include "codec/repeat_finder.h"

namespace quibra {

namespace {

bool same_record(const TokenRecord& a, const TokenRecord& b) {
  return a.text == b.text && a.separator == b.separator;
}

void drop_oldest(PositionQueue& queue) {
  ++queue.first;
  // Compact once the dropped prefix is as long as the queue may be, so the
  // vector stays below twice the queue's bound.
  if (queue.first >= repeat_positions_per_text) {
    queue.positions.erase(queue.positions.begin(),
                          queue.positions.begin() + static_cast<std::ptrdiff_t>(queue.first));
    queue.first = 0;
  }
}

}  // namespace

RepeatMatch find_repeat(std::span<const TokenRecord> records, int32_t i, RepeatHistory& history) {
  const int32_t n = static_cast<int32_t>(records.size());
  const int32_t window_start = i > repeat_window ? i - repeat_window : 0;
  // One hash operation: an absent text gets its (empty) queue now; searching an
  // empty queue finds nothing, exactly as searching before inserting would.
  PositionQueue& queue = history.try_emplace(records[i].text).first->second;
  while (queue.first < queue.positions.size() && queue.positions[queue.first] < window_start) {
    drop_oldest(queue);
  }

  RepeatMatch best;
  int32_t tried = 0;
  for (size_t k = queue.positions.size(); k > queue.first && tried < repeat_candidates; --k, ++tried) {
    const int32_t q = queue.positions[k - 1];
    int32_t j = 0;
    while (j < n - i && q + j < i && same_record(records[q + j], records[i + j])) ++j;
    if (j > best.length) {
      best = RepeatMatch{true, i - q, j};
      if (j >= repeat_long_enough) break;
    }
  }

  queue.positions.push_back(i);
  if (queue.positions.size() - queue.first > repeat_positions_per_text) drop_oldest(queue);
  return best;
}

}  // namespace quibra
