#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quibra::dedup {

// The text of a file so far, as far back as references may reach: the last
// `capacity` bytes, in a ring that grows with the text up to that size, so a
// short file costs only its own length. Both sides keep one: the finder to
// verify candidates, the decoder to copy repeats from.
class History {
 public:
  // `capacity`: the window plus the largest block, so that a block being
  // built never overwrites text the window still covers.
  explicit History(uint64_t capacity);

  // Bytes appended since the start of the file (offsets count from there).
  uint64_t size() const { return size_; }
  // The oldest offset still held.
  uint64_t first() const { return size_ > capacity_ ? size_ - capacity_ : 0; }

  char at(uint64_t offset) const { return ring_[index(offset)]; }
  void append(std::string_view text);
  // Appends `length` bytes copied from `distance` back, one at a time where
  // the source overlaps what is being written (a run), as the text did.
  // The caller checks 1 <= distance <= size() - first().
  void repeat(uint64_t distance, uint64_t length);
  // The `length` bytes from `offset` on, all still held.
  std::string text(uint64_t offset, uint64_t length) const;

 private:
  size_t index(uint64_t offset) const { return offset < capacity_ ? offset : offset % capacity_; }

  uint64_t capacity_;
  std::string ring_;  // grows to capacity_, then wraps
  uint64_t size_ = 0;
};

}  // namespace quibra::dedup
