#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quibra::level2::short_model {

// A copy of `bytes` for calls to read in place, on large pages
// (allocate_large_pages). The built-in prior is read in place from the
// library instead: a copy would cost each process 8 MB and the time to make
// it.
std::shared_ptr<const uint8_t> copy_to_large_pages(std::span<const uint8_t> bytes);

}  // namespace quibra::level2::short_model
