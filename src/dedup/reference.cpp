/*
 * Turns a block's references into varints and back, storing each position as a gap from the
 * previous reference's end.
 */
#include "dedup/reference.h"

#include "common/varint.h"

namespace quibra::dedup {

void encode_references(std::span<const Reference> references, std::vector<uint8_t>& out) {
  write_varint(out, references.size());
  uint64_t end = 0;
  for (const Reference& reference : references) {
    // References must be in order and not overlap, or this unsigned subtraction wraps. Position
    // 100 with length 40, then position 150, gives gaps 100 and 10.
    write_varint(out, reference.position - end);
    write_varint(out, reference.distance);
    // Needs a length of at least min_match; 40 is written as 8.
    write_varint(out, reference.length - min_match);
    end = uint64_t{reference.position} + reference.length;
  }
}

std::vector<Reference> decode_references(std::span<const uint8_t> in, size_t& position, uint32_t block_size) {
  const uint64_t count = read_varint(in, position);
  // Each reference stands for at least min_match bytes of the block.
  if (count > block_size / min_match) throw ReferenceError();
  std::vector<Reference> references(count);
  uint64_t end = 0;
  for (Reference& reference : references) {
    const uint64_t gap = read_varint(in, position);
    const uint64_t distance = read_varint(in, position);
    const uint64_t extra = read_varint(in, position);
    // Bounding gap and extra on their own first keeps the 64-bit sum from wrapping past the last
    // test.
    if (gap > block_size || distance == 0 || distance > window_size ||
        extra > block_size || end + gap + min_match + extra > block_size)
      throw ReferenceError();
    reference.position = static_cast<uint32_t>(end + gap);
    reference.distance = distance;
    reference.length = static_cast<uint32_t>(min_match + extra);
    end = uint64_t{reference.position} + reference.length;
  }
  return references;
}

uint64_t referenced_bytes(std::span<const Reference> references) {
  uint64_t bytes = 0;
  for (const Reference& reference : references) bytes += reference.length;
  return bytes;
}

}  // namespace quibra::dedup
