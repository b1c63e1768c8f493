#include "level2/model/large_pages.h"

#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quibra::level2 {

namespace {

constexpr size_t large_page = size_t{2} << 20;

std::shared_ptr<uint8_t> allocate_aligned(size_t size) {
  auto* data = static_cast<uint8_t*>(::operator new(size, std::align_val_t{64}));
  populate(data, size);
  std::memset(data, 0, size);
  return {data, [](uint8_t* p) { ::operator delete(p, std::align_val_t{64}); }};
}

}  // namespace

void populate(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
  // Refused by an older kernel (EINVAL): the pages are then mapped as they
  // are first written.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

std::shared_ptr<uint8_t> allocate_large_pages(size_t size) {
  // A table smaller than a large page gains nothing from one, and the kernel
  // would clear all 2 MiB of it on first touch: for a small file's models
  // that clearing cost more than coding it.
  if (size < large_page) return allocate_aligned(size);
#if defined(__linux__)
  // Large pages need 2 MiB-aligned memory: map a page more and use the
  // aligned part. madvise asks for large pages; without them the memory still
  // works. Anonymous memory starts zeroed.
  const size_t rounded = (size + large_page - 1) / large_page * large_page;
  void* mapped = mmap(nullptr, rounded + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto aligned = (reinterpret_cast<uintptr_t>(mapped) + large_page - 1) / large_page * large_page;
  auto* data = reinterpret_cast<uint8_t*>(aligned);
  madvise(data, rounded, MADV_HUGEPAGE);
  // Every page is touched by the first bytes coded (a text this size uses
  // every line): mapped in now, each without a first fault that maps the
  // shared zero page and a second that replaces it.
  populate(data, rounded);
  return {data, [mapped, rounded](uint8_t*) { munmap(mapped, rounded + large_page); }};
#else
  return allocate_aligned(size);
#endif
}

}  // namespace quibra::level2
