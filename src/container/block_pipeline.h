#pragma once
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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

// Takes jobs from `next` (on the calling thread, until it returns nothing), runs
// `work` on each on up to `threads` (at most max_pipeline_threads) threads, and
// hands the results to `finish` on the calling thread in the order the jobs
// came. At most two jobs per thread are in flight, so memory stays bounded
// whatever the input size and thread count. An exception
// from any of the three stops the pipeline and reaches the caller.
template <class Job, class Result>
void run_block_pipeline(unsigned threads, const std::function<std::optional<Job>()>& next,
                        const std::function<Result(Job&)>& work,
                        const std::function<void(Result&)>& finish) {
  const unsigned workers = std::clamp(threads, 1u, max_pipeline_threads);
  const size_t max_in_flight = 2 * static_cast<size_t>(workers);
  WorkerPool pool(workers);
  std::deque<std::future<Result>> in_flight;
  bool input_done = false;
  while (true) {
    while (!input_done && in_flight.size() < max_in_flight) {
      std::optional<Job> job = next();
      if (!job) {
        input_done = true;
        break;
      }
      auto task = std::make_shared<std::packaged_task<Result()>>(
          [&work, job = std::make_shared<Job>(std::move(*job))]() { return work(*job); });
      in_flight.push_back(task->get_future());
      pool.submit([task]() { (*task)(); });
    }
    if (in_flight.empty()) return;
    Result result = in_flight.front().get();
    in_flight.pop_front();
    finish(result);
  }
}

}  // namespace quibra::container
