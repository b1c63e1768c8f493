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

}  // namespace quibra::level2
