#include "level2/model/bit_history.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace quibra::level2 {

namespace {

using Counts = std::pair<int32_t, int32_t>;  // (n0, n1)

// How far a count may grow while the other count is 0, 1, 2, ...: a context
// that has only ever seen one bit earns the most confidence. With these caps
// 227 states are reachable, which fits a byte.
int32_t cap(int32_t other) {
  constexpr int32_t caps[] = {60, 30, 16, 10, 8, 6};
  return caps[std::min<int32_t>(other, 5)];
}

Counts step(Counts s, int bit) {
  int32_t& seen = bit ? s.second : s.first;
  int32_t& other = bit ? s.first : s.second;
  if (seen < cap(other)) ++seen;
  if (other > 2) other = 2 + (other - 2) / 2;
  return s;
}

BitHistoryTables build() {
  std::vector<Counts> states{{0, 0}};
  for (size_t i = 0; i < states.size(); ++i) {
    for (int bit = 0; bit < 2; ++bit) {
      const Counts n = step(states[i], bit);
      if (std::find(states.begin(), states.end(), n) == states.end()) states.push_back(n);
    }
  }
  std::stable_sort(states.begin(), states.end(), [](Counts a, Counts b) {
    return a.first + a.second < b.first + b.second;
  });
  std::map<Counts, int32_t> number;
  for (size_t i = 0; i < states.size(); ++i) number[states[i]] = static_cast<int32_t>(i);
  BitHistoryTables t;
  t.count = static_cast<int32_t>(states.size());
  for (size_t i = 0; i < states.size(); ++i) {
    t.zeros[i] = static_cast<uint8_t>(states[i].first);
    t.ones[i] = static_cast<uint8_t>(states[i].second);
    for (int bit = 0; bit < 2; ++bit) {
      t.next[bit][i] = static_cast<uint8_t>(number.at(step(states[i], bit)));
    }
  }
  return t;
}

}  // namespace

const BitHistoryTables& bit_history() {
  static const BitHistoryTables tables = build();
  return tables;
}

}  // namespace quibra::level2
