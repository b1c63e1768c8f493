#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace quibra {

// Working memory kept between calls for whichever thread calls next. A
// thread of its own per memory (thread_local) loses it with the thread, and
// callers that start a thread per job (a file writer per file, a Dask task
// runner) then pay for fresh memory on every job: a page fault per 4 KiB on
// first touch, and, where the allocator hands large blocks back to the system
// at once (dask.distributed's workers set MALLOC_TRIM_THRESHOLD_), again on
// every call. A shelf holds up to `slots` items; each slot is one atomic
// pointer, so taking and putting back never block and a fork while another
// thread holds an item only leaves the child without that one.
// Enough for the command's block threads (at most 8) and for a program's
// thread pool calling on every core of a large machine; a call beyond them
// pays for fresh memory, as a call on a new thread does.
constexpr size_t shelf_slots = 32;

template <typename T, size_t slots = shelf_slots>
class Shelf {
 public:
  // An item put back earlier, or a new one.
  std::unique_ptr<T> take() {
    for (std::atomic<T*>& slot : slots_) {
      if (slot.load(std::memory_order_relaxed) == nullptr) continue;
      if (T* item = slot.exchange(nullptr, std::memory_order_acquire)) return std::unique_ptr<T>(item);
    }
    return std::make_unique<T>();
  }

  // Keeps `item` for a later take(), or frees it when every slot is full.
  void put(std::unique_ptr<T> item) {
    for (std::atomic<T*>& slot : slots_) {
      T* empty = nullptr;
      if (slot.compare_exchange_strong(empty, item.get(), std::memory_order_release, std::memory_order_relaxed)) {
        item.release();
        return;
      }
    }
  }

 private:
  std::array<std::atomic<T*>, slots> slots_{};
};

// The shelf of T for the whole process. It is never destroyed: a thread the
// host leaves running at exit (a Python daemon thread) may still be in a call.
template <typename T, size_t slots = shelf_slots>
Shelf<T, slots>& process_shelf() {
  static auto* shelf = new Shelf<T, slots>();
  return *shelf;
}

}  // namespace quibra
