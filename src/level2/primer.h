#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

namespace quibra::level2 {

class Predictor;

// The long model's context table has 2^bits slots of 16 bytes, bits within these.
inline constexpr int32_t min_table_bits = 12;
inline constexpr int32_t max_table_bits = 20;

// What level 2's long model learns before a block, as if it had coded it
// (a dictionary's samples), so that the block codes as its continuation; and
// the model's state after learning it, made once per process for each size
// of the model's tables and shared read-only by every block and thread, each
// block coding on from a copy of it (or from the saved state, loaded for
// each block). Learning 110 KB takes some 0.4 s; copying its state, a few
// milliseconds.
class Primer {
 public:
  explicit Primer(std::vector<uint8_t> bytes);
  // The same, with the state after learning `bytes` for tables of
  // `saved_bits` as save_state (long/predictor_state.h) wrote it: that state
  // is loaded instead of learnt (each block loads it: see start()). The
  // caller has checked it.
  Primer(std::vector<uint8_t> bytes, int32_t saved_bits, std::span<const uint8_t> saved);
  ~Primer();
  Primer(const Primer&) = delete;
  Primer& operator=(const Primer&) = delete;

  // The coded bytes learnt (drop_word_spaces of the word transform's output,
  // as the long model sees a text).
  std::span<const uint8_t> bytes() const { return bytes_; }

  // The long model after learning bytes(), its tables sized `table_bits`
  // (long_table_bits of the primer and block together); made on the first
  // call for those bits, thread-safe.
  const Predictor& state(int32_t table_bits) const;

  // A predictor in that state going on in `history`, whose first bytes are
  // bytes(): loaded straight from the saved state for its table size (no
  // shared state is made: a small file's command would pay for making and
  // copying it), otherwise a copy of state(table_bits).
  std::unique_ptr<Predictor> start(int32_t table_bits, std::span<uint8_t> history) const;

 private:
  struct State;

  std::vector<uint8_t> bytes_;
  int32_t saved_bits_ = 0;
  std::span<const uint8_t> saved_;
  mutable std::array<std::once_flag, max_table_bits - min_table_bits + 1> made_;
  mutable std::array<std::unique_ptr<State>, max_table_bits - min_table_bits + 1> states_;
};

// Built-in data that is missing or not what this build was made with.
class BadPrimer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The long model's context table for a history (primer and block) of
// `length` coded bytes. It grows
// with the input up to 16 MiB: short texts neither pay for clearing a large
// table nor lose anything, since a text fills at most a few slots per byte;
// beyond 16 MiB the cache misses cost more time than the table saves bytes.
int32_t long_table_bits(uint64_t length);

}  // namespace quibra::level2
