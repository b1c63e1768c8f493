#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "level2/model/arithmetic_coder.h"
#include "level2/short/layout.h"

namespace quibra::level2::short_model {

// The short-text model while it learns: every table writable and at full
// precision. It starts empty or from a saved state, learns from texts (their
// coded bytes, each text from a fresh start as a call sees it), and saves
// the state calls read in place. Encoding or decoding texts while learning
// is what a dictionary's content is: reading it back is training on it.
class Trainer {
 public:
  static constexpr bool learns = true;

  // From nothing (the prior), or from a state (a dictionary: it learns its
  // samples with dictionary_step_limit).
  Trainer();
  explicit Trainer(const StateView& start);

  void learn(std::span<const uint8_t> coded);
  void encode(std::span<const uint8_t> coded, ArithmeticEncoder& encoder);
  // Refuses (DamagedStream) a length above `max_length`.
  std::vector<uint8_t> decode(ArithmeticDecoder& decoder, uint64_t max_length);

  std::vector<uint8_t> save() const;

  // For the predictor.
  uint32_t* find(int32_t context, uint32_t h);
  void prefetch(int32_t, uint32_t) const {}
  uint32_t step_limit() const { return step_limit_; }
  int32_t* mixer() { return mixer_.data(); }
  const uint16_t* apm() const { return apm_.data(); }
  uint16_t& apm_entry(size_t i) { return apm_[i]; }

 private:
  std::vector<uint32_t> tables_;  // every context's slots, one after another
  std::vector<int32_t> mixer_;
  std::vector<uint16_t> apm_;
  std::vector<uint32_t> lengths_;  // entries, as the context slots'
  uint32_t step_limit_;
};

}  // namespace quibra::level2::short_model
