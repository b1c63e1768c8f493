#include "dedup/rebuild.h"

#include <string_view>

namespace quibra::dedup {

std::string rebuild(History& history, const Block& block, uint32_t size) {
  if (block.literals.size() + referenced_bytes(block.references) != size) throw ReferenceError();
  const uint64_t start = history.size();
  const std::string_view literals = block.literals;
  size_t literal = 0;  // literals used so far
  for (const Reference& reference : block.references) {
    const uint64_t at = start + reference.position;
    // decode_references keeps references in order and inside the block, and
    // the sizes add up, so the literals before this one are there.
    const size_t gap = at - history.size();
    if (gap > literals.size() - literal) throw ReferenceError();
    history.append(literals.substr(literal, gap));
    literal += gap;
    if (reference.distance > at || reference.distance > window_size) throw ReferenceError();
    history.repeat(reference.distance, reference.length);
  }
  history.append(literals.substr(literal));
  return history.text(start, size);
}

}  // namespace quibra::dedup
