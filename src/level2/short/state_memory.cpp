#include "level2/short/state_memory.h"

#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quibra::level2::short_model {

namespace {

constexpr size_t large_page = size_t{2} << 20;

}  // namespace

std::shared_ptr<const uint8_t> copy_to_large_pages(std::span<const uint8_t> bytes) {
#if defined(__linux__)
  // Large pages need 2 MiB-aligned memory: map a page more and use the aligned
  // part. madvise asks for large pages; without them the memory still works.
  const size_t size = (bytes.size() + large_page - 1) / large_page * large_page;
  void* mapped = mmap(nullptr, size + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto aligned = (reinterpret_cast<uintptr_t>(mapped) + large_page - 1) / large_page * large_page;
  auto* data = reinterpret_cast<uint8_t*>(aligned);
  madvise(data, size, MADV_HUGEPAGE);
  std::memcpy(data, bytes.data(), bytes.size());
  return {data, [mapped, size](const uint8_t*) { munmap(mapped, size + large_page); }};
#else
  auto* data = static_cast<uint8_t*>(::operator new(bytes.size(), std::align_val_t{64}));
  std::memcpy(data, bytes.data(), bytes.size());
  return {data, [](const uint8_t* p) { ::operator delete(const_cast<uint8_t*>(p), std::align_val_t{64}); }};
#endif
}

}  // namespace quibra::level2::short_model
