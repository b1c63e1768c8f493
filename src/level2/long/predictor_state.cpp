#include "level2/long/predictor_state.h"

#include <cstring>
#include <type_traits>

#include "level2/model/bytes.h"
#include "level2/primer.h"

namespace quibra::level2 {

namespace {

// A member's bytes, const as the member is.
template <class T>
auto bytes_of(T& value) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  if constexpr (requires { value.data(); value.size(); }) {
    return std::span<Byte>(reinterpret_cast<Byte*>(value.data()), value.size() * sizeof(*value.data()));
  } else {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::span<Byte>(reinterpret_cast<Byte*>(&value), sizeof(value));
  }
}

}  // namespace

struct PredictorState {
  // Every member that coding reads, in one order for saving and loading.
  // Left out: the history (the caller's), the bit-history tables (built-in
  // constants), the pointers p() sets before each bit reads them (the
  // mixer's weight set, the APMs' points that learn), and whether the mixer
  // runs its vector form (the process's choice; both forms give the same
  // bits). The slots of the current byte go as offsets into the table.
  template <class P, class Part>
  static void parts(P& p, Part&& part) {
    part(bytes_of(p.position_));
    part(bytes_of(p.known_));
    part(bytes_of(p.ahead_));
    part(bytes_of(p.text_));
    part(std::span(p.table_.bytes_.get(), p.table_.size_));
    part(bytes_of(p.order1_));
    part(bytes_of(p.hashes_));
    std::array<uint64_t, Predictor::hashed> slots{};
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<uint64_t>(p.slots_[i] - p.table_.data());
    part(bytes_of(slots));
    if constexpr (!std::is_const_v<P>) {
      for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] > p.table_.size_ - SlotTable::slot_bytes) throw BadPrimer("level 2's built-in model state is damaged");
        p.slots_[i] = p.table_.data() + slots[i];
      }
    }
    part(bytes_of(p.maps_));
    part(bytes_of(p.next_lines_));
    auto& m = p.match_;
    part(bytes_of(m.last_));
    part(bytes_of(m.map_.table_));
    part(bytes_of(m.map_.index_));
    part(bytes_of(m.position_));
    part(bytes_of(m.slot_));
    part(bytes_of(m.next_line_));
    part(bytes_of(m.next_slots_));
    part(bytes_of(m.known_slot_));
    part(bytes_of(m.candidate_));
    part(bytes_of(m.source_));
    part(bytes_of(m.length_));
    part(bytes_of(m.map_row_));
    part(bytes_of(m.length_sets_));
    part(bytes_of(m.expected_));
    part(bytes_of(p.mixer_.weights_));
    part(bytes_of(p.apm1_.table_));
    part(bytes_of(p.apm_blocks_));
    part(bytes_of(p.apm2_.table_));
    part(bytes_of(p.apm2_byte_row_));
    part(bytes_of(p.apm2_next_rows_));
    part(bytes_of(p.byte_set_));
  }
};

std::vector<uint8_t> save_state(const Predictor& predictor) {
  // Sized first: the state is megabytes, and growing into it would copy it
  // several times.
  size_t size = 0;
  PredictorState::parts(predictor, [&](std::span<const uint8_t> part) { size += 4 + part.size(); });
  std::vector<uint8_t> out;
  out.reserve(size);
  PredictorState::parts(predictor, [&](std::span<const uint8_t> part) {
    append_u32(out, static_cast<uint32_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
  });
  return out;
}

void load_state(Predictor& predictor, std::span<const uint8_t> state) {
  size_t at = 0;
  PredictorState::parts(predictor, [&](std::span<uint8_t> part) {
    if (state.size() - at < 4 || read_u32(state, at) != part.size() || state.size() - at - 4 < part.size()) {
      throw BadPrimer("level 2's built-in model state does not fit this build's model");
    }
    std::memcpy(part.data(), state.data() + at + 4, part.size());
    at += 4 + part.size();
  });
  if (at != state.size()) throw BadPrimer("level 2's built-in model state does not fit this build's model");
}

}  // namespace quibra::level2
