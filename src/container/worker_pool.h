#pragma once
#include <cstddef>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quibra::container {

// Up to `max_threads` threads, started as tasks arrive, running tasks in order of
// submission. Destroying the pool drops the tasks not yet started and waits for
// the running ones.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void run();

  unsigned max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Threads at work are bounded by a memory budget as well as by the cores, so
// that no -T can exhaust memory. Compressing one of the writer's 4 MiB blocks
// takes up to about 215 MiB beyond the engine (random bytes, the worst input
// measured; English text about 67 MiB; decompression under 40 MiB), as
// bench/block_memory.py prints. At 256 MiB per block at work, a 2 GiB budget
// allows 8 threads; the blocks waiting to be worked on or written hold only
// their text or stream.
constexpr size_t pipeline_memory_budget = size_t{2} << 30;
constexpr size_t block_working_memory = size_t{256} << 20;
constexpr unsigned max_pipeline_threads = pipeline_memory_budget / block_working_memory;

}  // namespace quibra::container
