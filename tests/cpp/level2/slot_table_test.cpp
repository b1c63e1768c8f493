#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "level2/long/slot_table.h"

namespace {

using quibra::level2::SlotTable;
constexpr int32_t nodes = 15;

// The slot table written plainly: per line four slots, each a check and its
// nodes, found by trying each slot in turn, and a new sibling placed by the
// plain search for the least used slot (its own unless another's first node
// was seen less, then the first of those).
class PlainTable {
 public:
  struct Slot {
    uint8_t check = 0;
    std::array<uint8_t, nodes + 1> node{};  // [1..15]
  };
  using Place = std::pair<size_t, uint32_t>;  // line, slot

  explicit PlainTable(int32_t bits) : lines_((size_t{1} << bits) / 4) {}

  Place find(uint32_t line, uint32_t sibling) {
    const size_t at = line % lines_.size();
    std::array<Slot, 4>& slots = lines_[at];
    const auto check = static_cast<uint8_t>((line >> 24) ^ sibling);
    for (uint32_t i = 0; i < 4; ++i) {
      if (slots[i].check == check) return {at, i};
    }
    uint32_t best = sibling;
    for (uint32_t i = 0; i < 4; ++i) {
      if (slots[i].node[1] < slots[best].node[1]) best = i;
    }
    slots[best] = Slot{.check = check};
    return {at, best};
  }
  Slot& slot(Place place) { return lines_[place.first][place.second]; }

 private:
  std::vector<std::array<Slot, 4>> lines_;
};

// A SlotTable and a PlainTable driven alike: each lookup must give the same
// states, the same slot for the same place (the slot a sibling takes decides
// which one a later sibling evicts) and different slots for different ones,
// always within the table.
class Both {
 public:
  explicit Both(int32_t bits) : bits_(bits), table_(std::make_unique<SlotTable>(bits)), plain_(bits) {}

  // Looks up both and compares; the SlotTable's slot.
  uint8_t* find(uint32_t line, uint32_t sibling) {
    uint8_t* found = table_->find(line, sibling);
    const PlainTable::Place place = plain_.find(line, sibling);
    const size_t offset = static_cast<size_t>(found - table_->data());
    EXPECT_LE(offset, table_size() - SlotTable::slot_bytes) << "line " << line;
    const auto [known, added] = slots_.emplace(place, offset);
    EXPECT_EQ(known->second, offset) << "line " << line << " sibling " << sibling << " placed elsewhere";
    const auto [owner, owned] = places_.emplace(offset, place);
    EXPECT_EQ(owner->second, place) << "line " << line << " sibling " << sibling << " shares another's slot";
    const PlainTable::Slot& expected = plain_.slot(place);
    for (int32_t n = 1; n <= nodes; ++n) EXPECT_EQ(found[n], expected.node[n]) << "line " << line << " node " << n;
    last_ = place;
    return found;
  }
  // Sets node n of the slot the last find() gave.
  void set(uint8_t* found, int32_t n, uint8_t value) {
    found[n] = value;
    plain_.slot(last_).node[n] = value;
  }
  // Goes on with a copy of the table: it must hold the same states in the
  // same places, and leave the original alone.
  void copy_table() {
    auto copy = std::make_unique<SlotTable>(*table_);
    ASSERT_NE(copy->data(), table_->data());
    kept_.assign(table_->data(), table_->data() + table_size());
    ASSERT_TRUE(std::equal(kept_.begin(), kept_.end(), copy->data()));
    original_ = std::move(table_);
    table_ = std::move(copy);
  }
  // The table the copy was made from still holds what it held then.
  void expect_original_kept() const {
    ASSERT_NE(original_, nullptr);
    EXPECT_TRUE(std::equal(kept_.begin(), kept_.end(), original_->data()));
  }
  size_t table_size() const { return (size_t{1} << bits_) * SlotTable::slot_bytes; }

 private:
  int32_t bits_;
  std::unique_ptr<SlotTable> table_;
  PlainTable plain_;
  std::map<PlainTable::Place, size_t> slots_;
  std::map<size_t, PlainTable::Place> places_;
  PlainTable::Place last_{};
  std::unique_ptr<SlotTable> original_;  // the table copy_table() copied
  std::vector<uint8_t> kept_;  // its bytes then
};

// Line hash for check `check` of sibling `sibling` in the table's line 0.
uint32_t line_hash(uint32_t check, uint32_t sibling) { return (check ^ sibling) << 24; }

// Puts contexts of checks 0x10 + i into slot i of line 0 (each taken as a
// new sibling with its own slot among the least used), with first-node
// states `first` and node 15 marked; the other nodes stay 0.
std::array<uint8_t*, 4> fill_first_line(Both& both, const std::array<uint8_t, 4>& first) {
  std::array<uint8_t*, 4> slots{};
  for (uint32_t i = 0; i < 4; ++i) {
    slots[i] = both.find(line_hash(0x10 + i, i), i);
    both.set(slots[i], 1, 255);  // out of reach of the next ones
    both.set(slots[i], nodes, static_cast<uint8_t>(0xE0 + i));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    both.find(line_hash(0x10 + i, i), i);
    both.set(slots[i], 1, first[i]);
  }
  return slots;
}

TEST(SlotTable, ANewSiblingTakesTheLeastUsedSlot) {
  // First-node states of the four slots: ties in every position, the
  // sibling's own slot among the least used or not, states up to 255.
  const uint8_t values[] = {0, 1, 7, 255};
  for (uint32_t pattern = 0; pattern < 256; ++pattern) {
    for (uint32_t sibling = 0; sibling < 4; ++sibling) {
      SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " sibling " << sibling);
      Both both(4);
      std::array<uint8_t, 4> first{};
      for (uint32_t i = 0; i < 4; ++i) first[i] = values[(pattern >> (2 * i)) & 3];
      const std::array<uint8_t*, 4> slots = fill_first_line(both, first);
      // Check `sibling` is none of the line's: a miss, compared with the
      // plain search, which also says which slot it must take.
      uint8_t* found = both.find(line_hash(sibling, sibling), sibling);
      ASSERT_NE(std::find(slots.begin(), slots.end(), found), slots.end());
      // The three others still hold their checks and states.
      for (uint32_t i = 0; i < 4; ++i) {
        if (slots[i] != found) {
          EXPECT_EQ(both.find(line_hash(0x10 + i, i), i), slots[i]) << "slot " << i;
        }
      }
    }
  }
}

TEST(SlotTable, AKnownSiblingKeepsItsSlotAndStates) {
  // The sibling's check in each slot, among the other contexts' checks.
  for (uint32_t sibling = 0; sibling < 4; ++sibling) {
    for (uint32_t held = 0; held < 4; ++held) {
      SCOPED_TRACE(::testing::Message() << "sibling " << sibling << " held in " << held);
      Both both(4);
      std::array<uint8_t*, 4> slots{};
      for (uint32_t i = 0; i < 4; ++i) {
        slots[i] = both.find(line_hash(i == held ? sibling : 0x10 + i, i), i);
        for (int32_t n = 1; n <= nodes; ++n) both.set(slots[i], n, static_cast<uint8_t>(16 * i + n));
      }
      EXPECT_EQ(both.find(line_hash(sibling, sibling), sibling), slots[held]);
    }
  }
}

// Long random runs against the plain table: few lines and few check bytes,
// so that lookups hit, miss, tie and evict in every combination, states
// written at every node (mostly small, so that first nodes tie), and the
// table copied halfway as a primed table is for each block.
TEST(SlotTable, LookupsAgreeWithThePlainTable) {
  for (const int32_t bits : {2, 4, 6}) {
    SCOPED_TRACE(::testing::Message() << "table bits " << bits);
    Both both(bits);
    std::mt19937 random(static_cast<uint32_t>(bits));
    const uint32_t lines = (uint32_t{1} << bits) / 4;
    const int32_t steps = 20000;
    for (int32_t step = 0; step < steps; ++step) {
      if (step == steps / 2) both.copy_table();
      // Top bytes 0..7 and two far ones; the bits above the line index
      // and below the check do not matter.
      const uint32_t tops[] = {0, 1, 2, 3, 4, 5, 6, 7, 0x80, 0xFF};
      const uint32_t top = tops[random() % std::size(tops)];
      const uint32_t line = top << 24 | (random() & 0x00FFFF00u) | (random() % lines);
      uint8_t* found = both.find(line, random() % 4);
      if (::testing::Test::HasFailure()) return;
      for (uint32_t writes = random() % 4; writes > 0; --writes) {
        const int32_t n = random() % 2 ? 1 : 1 + static_cast<int32_t>(random() % nodes);
        const uint32_t value = random() % 4 == 0 ? random() & 0xFF : random() % 3;
        both.set(found, n, static_cast<uint8_t>(value));
      }
    }
    both.expect_original_kept();
  }
}

}  // namespace

// The table's memory, on either path (plain below a large page, mapped above):
// zeroed, 64-byte aligned; and mapping pages in leaves what they hold.
TEST(LargePages, AllocationsAreZeroedAndAlignedAndPopulateKeepsContents) {
  for (const size_t size : {size_t{4096} * 3 + 64, size_t{4} << 20}) {
    const std::shared_ptr<uint8_t> bytes = quibra::level2::allocate_large_pages(size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.get()) % 64, 0u) << size;
    EXPECT_TRUE(std::all_of(bytes.get(), bytes.get() + size, [](uint8_t b) { return b == 0; })) << size;
  }
  std::vector<uint8_t> filled(size_t{4096} * 5);
  for (size_t i = 0; i < filled.size(); ++i) filled[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> before = filled;
  quibra::level2::populate(filled.data() + 100, filled.size() - 200);
  EXPECT_EQ(filled, before);
}
