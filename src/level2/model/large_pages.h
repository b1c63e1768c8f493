#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quibra::level2 {

// `size` zeroed bytes on 2 MiB pages where the system offers them (Linux's
// transparent huge pages; elsewhere plain memory, 64-byte aligned). The
// models look up tables of megabytes at random, and on 4 KiB pages many of
// those lookups miss the TLB as well as the cache.
std::shared_ptr<uint8_t> allocate_large_pages(size_t size);

// Maps in, writable and at once, the pages that lie wholly within
// [data, data + size) where the system can (Linux 5.14's MADV_POPULATE_WRITE;
// elsewhere nothing), leaving their contents as they are. A table that is
// about to be filled then takes one call into the kernel where its first
// writes would take a fault per 4 KiB page; pages already mapped (memory the
// allocator used before) cost a look at their page-table entries.
void populate(void* data, size_t size);

// A table of `n` elements `value`, its memory populated before it is filled.
template <class Vector>
Vector populated(size_t n, typename Vector::value_type value = {}) {
  Vector table;
  table.reserve(n);
  populate(table.data(), n * sizeof value);
  table.assign(n, value);
  return table;
}

}  // namespace quibra::level2
