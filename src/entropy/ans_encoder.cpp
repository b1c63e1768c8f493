#include "entropy/ans_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "entropy/divide.h"

namespace quibra {
namespace {

constexpr uint64_t top = uint64_t{1} << 63;  // the divided bound of half_range_quotient

using namespace ans_packing;

// The payload's bytes, written from the end of the room towards its start:
// the steps are coded last to first, so the first word written is the
// payload's last, and each word goes in most significant byte first, as the
// decoder reads it. Writing them in order and reversing every byte afterwards
// cost about two instructions a byte. The room is checked only when a word is
// written (a few steps in ten write one); it sits in `out` past its bytes
// before, and close() moves what was written down to them.
class WordWriter {
 public:
  WordWriter(std::vector<uint8_t>& out, size_t room) : out_(out), base_(out.size()) {
    out_.resize(base_ + room);
    begin_ = out_.data() + base_;
    at_ = end_ = out_.data() + out_.size();
  }

  // Puts the low 32 bits of x before the bytes written so far.
  void write_word(uint64_t x) {
    if (at_ - begin_ < 4) grow(4);
    at_ -= 4;
    for (int b = 0; b < 4; ++b) at_[b] = static_cast<uint8_t>(x >> (8 * (3 - b)));
  }
  // Puts the final state's n low bytes, most significant first, and then the
  // count n before them: the payload's first bytes.
  void write_state(uint64_t x, int n) {
    if (at_ - begin_ < n + 1) grow(static_cast<size_t>(n) + 1);
    at_ -= n + 1;
    at_[0] = static_cast<uint8_t>(n);
    for (int b = 0; b < n; ++b) at_[1 + b] = static_cast<uint8_t>(x >> (8 * (n - 1 - b)));
  }
  // Moves the bytes written to the end of `out`'s bytes before, and cuts `out` there.
  void close() {
    const auto written = static_cast<size_t>(end_ - at_);
    std::memmove(begin_, at_, written);
    out_.resize(base_ + written);
  }
  // Leaves `out` as it was.
  void abandon() { out_.resize(base_); }

 private:
  // Room for at least `bytes` more, the bytes written moved to the new end.
  void grow(size_t bytes) {
    const auto written = static_cast<size_t>(end_ - at_);
    const size_t old_room = out_.size() - base_;
    const size_t room = std::max(2 * old_room + 16, written + bytes);
    out_.resize(base_ + room);
    begin_ = out_.data() + base_;
    end_ = begin_ + room;
    at_ = end_ - written;
    std::memmove(at_, begin_ + old_room - written, written);
  }

  std::vector<uint8_t>& out_;
  size_t base_;
  uint8_t* begin_;
  uint8_t* at_;
  uint8_t* end_;
};

// The states that one attempt passed through, one per step coded, for at most
// the first trail_length steps.
using Trail = std::vector<uint64_t>;
constexpr size_t trail_length = size_t{1} << 16;

// How one attempt ended: coded (the payload appended to the output), or given
// up at the step numbered `fault`.
struct Attempt {
  bool coded;
  size_t fault;
};

// One raw step from state x: k bits of value. A word written here leaves
// x >= 2^(31 - k), so the shift brings it back to at least 2^31: raw steps
// never need the check. The state goes in and out by value, as in the symbol
// step: held through a reference, it stayed in memory across the whole loop,
// stored and loaded again on every step.
uint64_t code_raw(uint64_t x, uint64_t value, int k, WordWriter& words) {
  while (x >= top >> k) {
    words.write_word(x);
    x >>= 32;
  }
  return (x << k) | value;
}

struct SymbolCoded {
  uint64_t x;
  bool wrote;  // whether a word was written
};

// One symbol step from state x: renormalises, then x becomes
// floor(x / f) * total + x % f + start, which is x + start + floor(x / f) *
// (total - f): the quotient's correction (divide.h) then adds total - f to a
// sum worked out beside it instead of waiting for the corrected quotient.
// `small` says that f and total lie below reciprocal_count (every packed
// step's do).
template <bool small>
SymbolCoded code_symbol(uint64_t x, uint64_t start, uint64_t f, uint64_t total, WordWriter& words) {
  const uint64_t limit = (small ? half_range_quotient_small(total) : half_range_quotient(total)) * f;
  bool wrote = false;
  while (x >= limit) {
    words.write_word(x);
    x >>= 32;
    wrote = true;
  }
  if constexpr (small) {
    const uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(x) * reciprocals.of[f]) >> 64);
    const uint64_t rest = x - q * f;
    const uint64_t next = x + start + q * (total - f);
    // The correction by a mask, not a branch: the low quotient comes with a
    // large state often enough (up to about one step in four) that a branch
    // on it is mispredicted.
    const uint64_t correction = (total - f) & (uint64_t{0} - static_cast<uint64_t>(rest >= f));
    return {next + correction, wrote};
  } else {
    const auto [q, rest] = divide(x, f);
    return {q * total + rest + start, wrote};
  }
}

// Codes the steps last to first from start_state and appends the payload to
// `out`. With check set, gives up as soon as a symbol step that wrote a word
// leaves a state below 2^31 for an earlier step, and leaves `out` as it was.
// Coding is deterministic, so an attempt that meets the trail of a failed
// attempt (the same state after the same step) would fail at the same step: it
// gives up at once instead of much later. Only retries keep or follow a trail,
// so the first attempt, nearly always the only one, is compiled without the
// two tests per step (`trails` false: record and doomed are null).
template <bool trails>
Attempt code_steps(const std::vector<PackedStep>& steps, const std::vector<PendingStep>& wide_steps,
                   uint64_t start_state, bool check, Trail* record, const Trail* doomed,
                   std::vector<uint8_t>& out) {
  // A step codes about half a byte of prose (a byte of a literal, at most,
  // unless the text is noise): room for half a byte a step rarely grows, and
  // fits in what level 1 reserves for its stream (4 bytes a record, where a
  // short text takes about 5.5 steps a record), where a byte a step did not
  // and moved the stream on every short text's call.
  WordWriter words(out, steps.size() / 2 + 16);
  const auto give_up = [&](size_t step) {
    words.abandon();
    return Attempt{false, step};
  };
  // Through a local pointer: a byte written may alias anything, which made
  // the compiler load the list's address again for every step.
  const PackedStep* const packed = steps.data();
  uint64_t x = start_state;
  for (size_t i = steps.size(), coded = 0; i-- > 0; ++coded) {
    const uint64_t b = packed[i].bits;
    const auto total = b >> (2 * field_bits);
    bool wrote = false;
    if (b & wide_flag) [[unlikely]] {
      const PendingStep& step = wide_steps[b & ~wide_flag];
      if (step.is_raw()) {
        x = code_raw(x, static_cast<uint64_t>(step.start), step.freq, words);
      } else {
        const SymbolCoded coded_step = code_symbol<false>(x, static_cast<uint64_t>(step.start),
                                                          static_cast<uint64_t>(step.freq),
                                                          static_cast<uint64_t>(step.total), words);
        x = coded_step.x;
        wrote = coded_step.wrote;
      }
    } else if (total == 0) {
      x = code_raw(x, static_cast<uint32_t>(b), static_cast<int>(b >> 32), words);
    } else {
      const SymbolCoded coded_step = code_symbol<true>(x, b & field_mask, (b >> field_bits) & field_mask, total, words);
      x = coded_step.x;
      wrote = coded_step.wrote;
    }
    // Steps that write no word never lower the state, so checking the steps
    // that do is enough. The last step coded (i == 0) leaves the final state,
    // which the decoder takes without renormalising.
    if (check && wrote && i != 0 && x < word_bound) return give_up(i);
    if constexpr (trails) {
      if (record && coded < trail_length) record->push_back(x);
      if (doomed && coded < doomed->size() && (*doomed)[coded] == x) return give_up(i);
    }
  }
  words.write_state(x, std::max(1, static_cast<int>(std::bit_width(x) + 7) / 8));
  words.close();
  return {true, 0};
}

}  // namespace

bool is_start_state(uint64_t state) {
  return state == first_start_state ||
         (state >= retry_start_state && state - retry_start_state < retry_start_count);
}

void AnsEncoder::record_wide(int32_t start, int32_t freq, int32_t total) {
  wide_steps_.push_back({start, freq, total});
  push(wide_flag | (wide_steps_.size() - 1));
}

void AnsEncoder::make_room() { steps_.reserve(2 * steps_.capacity() + 16); }

std::optional<std::vector<uint8_t>> AnsEncoder::finish_from(uint64_t start_state,
                                                            bool check) const {
  std::vector<uint8_t> out;
  if (!code_steps<false>(steps_, wide_steps_, start_state, check, nullptr, nullptr, out).coded) return std::nullopt;
  return out;
}

std::optional<size_t> AnsEncoder::finish(std::vector<uint8_t>& out) const {
  const Attempt first = code_steps<false>(steps_, wide_steps_, first_start_state, true, nullptr, nullptr, out);
  if (first.coded) return std::nullopt;
  // The retry states differ only in their low bits, which the first words
  // written carry away; retries after the first give up when they meet its trail.
  Trail trail;
  for (uint64_t i = 0; i < retry_start_count; ++i) {
    const bool leader = i == 0;
    if (code_steps<true>(steps_, wide_steps_, retry_start_state + i, true, leader ? &trail : nullptr,
                   leader ? nullptr : &trail, out)
            .coded) {
      return std::nullopt;
    }
  }
  return first.fault;
}

}  // namespace quibra
