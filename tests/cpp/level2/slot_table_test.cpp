#include <gtest/gtest.h>

#include <cstdint>

#include "level2/long/slot_table.h"

namespace {

using quibra::level2::SlotTable;
constexpr size_t slot = SlotTable::slot_bytes;

// The slot a new sibling takes, searched the plain way: its own unless
// another's first node was seen less, then the first of those.
uint32_t least_used(const uint8_t* line, uint32_t sibling) {
  uint32_t best = sibling;
  for (uint32_t i = 0; i < 4; ++i) {
    if (line[i * slot + 1] < line[best * slot + 1]) best = i;
  }
  return best;
}

// Line hash 0 is the table's first line, and its check for sibling s is s:
// the slots below are taken (checks 0x10..0x13), so every lookup misses.
TEST(SlotTable, ANewSiblingTakesTheLeastUsedSlot) {
  // First-node states of the four slots: ties in every position, the
  // sibling's own slot among the least used or not, states up to 255.
  const uint8_t values[] = {0, 1, 7, 255};
  for (uint32_t pattern = 0; pattern < 256; ++pattern) {
    for (uint32_t sibling = 0; sibling < 4; ++sibling) {
      SlotTable table(4);
      uint8_t* line = table.data();
      for (uint32_t i = 0; i < 4; ++i) {
        line[i * slot] = static_cast<uint8_t>(0x10 + i);
        line[i * slot + 1] = values[(pattern >> (2 * i)) & 3];
        for (size_t b = 2; b < slot; ++b) line[i * slot + b] = 0xEE;
      }
      const uint32_t expected = least_used(line, sibling);
      SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " sibling " << sibling);
      uint8_t* found = table.find(0, sibling);
      ASSERT_EQ(found, line + expected * slot);
      EXPECT_EQ(found[0], sibling);
      for (size_t b = 1; b < slot; ++b) EXPECT_EQ(found[b], 0) << "byte " << b;
      for (uint32_t i = 0; i < 4; ++i) {
        if (i == expected) continue;
        EXPECT_EQ(line[i * slot], 0x10 + i);
        EXPECT_EQ(line[i * slot + 1], values[(pattern >> (2 * i)) & 3]);
      }
    }
  }
}

TEST(SlotTable, AKnownSiblingKeepsItsSlotAndStates) {
  for (uint32_t sibling = 0; sibling < 4; ++sibling) {
    for (uint32_t held = 0; held < 4; ++held) {
      SlotTable table(4);
      uint8_t* line = table.data();
      for (uint32_t i = 0; i < 4; ++i) {
        line[i * slot] = static_cast<uint8_t>(i == held ? sibling : 0x10 + i);
        line[i * slot + 1] = static_cast<uint8_t>(40 + i);
      }
      uint8_t* found = table.find(0, sibling);
      ASSERT_EQ(found, line + held * slot) << "sibling " << sibling << " held in " << held;
      EXPECT_EQ(found[1], 40 + held);
    }
  }
}

}  // namespace
