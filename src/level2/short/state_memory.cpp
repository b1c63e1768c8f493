/*
 * Copies bytes into memory from allocate_large_pages() and hands it out as shared and read-only,
 * kept until its last holder lets go.
 */
#include "level2/short/state_memory.h"

#include <cstring>

#include "level2/model/large_pages.h"

namespace quibra::level2::short_model {

std::shared_ptr<const uint8_t> copy_to_large_pages(std::span<const uint8_t> bytes) {
  std::shared_ptr<uint8_t> copy = allocate_large_pages(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

}  // namespace quibra::level2::short_model
