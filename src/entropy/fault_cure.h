#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "entropy/ans_encoder.h"

namespace quibra {

// Rarely, a step leaves the decoder out of step whatever the start state
// (AnsEncoder::finish). The cure: most groups of steps (what a caller records
// for one unit of its text) can be recorded in another form that the caller's
// decoder reads back to the same text. Recording one group next to the faulty
// step in its other form changes the steps, and with them the states the coder
// passes through at the fault, so the text codes again.
//
// A group in its other form changes the models its steps update, so every
// later step codes from other states too: each try is in effect a fresh coding
// of the text, and fails for every start state about as rarely as the first
// one did. A few tries therefore always do; they are bounded all the same, so
// a fault costs a few codings of the text, never a search over all of it. The
// groups tried and their order depend only on the steps, so the same text
// always gives the same bytes.

// "No group": recorded as it always is.
inline constexpr size_t no_step = SIZE_MAX;

// Groups with another form tried on each side of a fault.
inline constexpr size_t cure_candidates_per_side = 8;

// The groups with another form next to a faulty step, noted while the steps
// are recorded once more.
class CureSurvey {
 public:
  CureSurvey(size_t fault, size_t per_side) : fault_(fault), per_side_(per_side) {}

  // A group with another form whose steps are numbered first .. end - 1;
  // groups are noted in the order they are recorded.
  void note(size_t first, size_t end);

  // The first steps of the groups to try: the one holding the fault and those
  // after it in order (they change the state the coder reaches the fault in),
  // then those before it, nearest first.
  std::vector<size_t> candidates() const;

 private:
  size_t fault_;
  size_t per_side_;
  std::deque<size_t> before_;  // the nearest per_side_ groups ending at or before the fault
  std::vector<size_t> after_;
};

// Records the steps with record(encoder, other_form_at, survey), which records
// every group into the empty encoder, the one whose first step is other_form_at
// in its other form, and notes each group that has another form in *survey
// when that is given. Appends the payload to `out` and returns the number of
// recodings it took (0: the steps coded as they were). Throws
// std::runtime_error only if every group tried fails too, which no text is
// expected to do (see above).
template <typename Record>
size_t finish_curing_faults(AnsEncoder& encoder, std::vector<uint8_t>& out, Record&& record) {
  encoder.clear();
  record(encoder, no_step, nullptr);
  const std::optional<size_t> fault = encoder.finish(out);
  if (!fault) return 0;
  CureSurvey survey(*fault, cure_candidates_per_side);
  encoder.clear();
  record(encoder, no_step, &survey);
  size_t tries = 0;
  for (const size_t first : survey.candidates()) {
    ++tries;
    encoder.clear();
    record(encoder, first, nullptr);
    if (!encoder.finish(out)) return tries;
  }
  throw std::runtime_error("no coding of this text lets the decoder follow it");
}

}  // namespace quibra
