/*
 * Keeps a bounded set of groups on each side of the fault.
 */
#include "entropy/fault_cure.h"

namespace quibra {

void CureSurvey::note(size_t first, size_t end) {
  // With fault 10, steps 8 to 10 have end 11 and count as after.
  if (end > fault_) {
    if (after_.size() < per_side_) after_.push_back(first);
    return;
  }
  before_.push_back(first);
  if (before_.size() > per_side_) before_.pop_front();
}

std::vector<size_t> CureSurvey::candidates() const {
  std::vector<size_t> out(after_.begin(), after_.end());
  out.insert(out.end(), before_.rbegin(), before_.rend());
  return out;
}

}  // namespace quibra
