#include "dedup/history.h"

#include <algorithm>

namespace quibra::dedup {

History::History(uint64_t capacity) : capacity_(capacity) {}

void History::append(std::string_view text) {
  while (!text.empty()) {
    if (ring_.size() < capacity_) {
      // Not wrapped yet: the ring is the text so far.
      const size_t part = std::min<uint64_t>(text.size(), capacity_ - ring_.size());
      ring_.append(text.substr(0, part));
      size_ += part;
      text.remove_prefix(part);
      continue;
    }
    const size_t at = index(size_);
    const size_t part = std::min<uint64_t>(text.size(), capacity_ - at);
    std::copy_n(text.data(), part, ring_.data() + at);
    size_ += part;
    text.remove_prefix(part);
  }
}

void History::repeat(uint64_t distance, uint64_t length) {
  // In pieces of at most `distance` bytes, each of which lies wholly before
  // the place it is copied to, so a run repeats as it did in the text.
  while (length > 0) {
    const uint64_t part = std::min(length, distance);
    if (ring_.size() + part <= capacity_) {
      ring_.append(ring_, index(size_ - distance), part);
      size_ += part;
    } else {
      append(text(size_ - distance, part));
    }
    length -= part;
  }
}

std::string History::text(uint64_t offset, uint64_t length) const {
  std::string out;
  out.reserve(length);
  while (length > 0) {
    const size_t at = index(offset);
    const size_t part = std::min<uint64_t>(length, ring_.size() - at);
    out.append(ring_, at, part);
    offset += part;
    length -= part;
  }
  return out;
}

}  // namespace quibra::dedup
