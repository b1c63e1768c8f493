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

namespace quibra::cli {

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

// Blocks in flight (read, being worked on, or waiting to be written) are at
// most two per thread and at most what a fixed memory budget allows, so that a
// large -T cannot exhaust memory. Compressing one of the writer's 4 MiB blocks
// takes about 30 MiB beyond the engine (text, token records, repeat search,
// output; peak RSS of one block, less that of an empty input); 48 MiB per block
// leaves a margin, and decompression needs less. bench/bench_cli.py's
// quibra-T64 row shows the peak with more threads asked for than there are cores.
constexpr size_t blocks_in_flight_budget = size_t{512} << 20;
constexpr size_t block_working_memory = size_t{48} << 20;
constexpr size_t max_blocks_in_flight = blocks_in_flight_budget / block_working_memory;

// Takes jobs from `next` (on the calling thread, until it returns nothing), runs
// `work` on each on up to `threads` threads, and hands the results to `finish`
// on the calling thread in the order the jobs came. At most two jobs per thread,
// and at most max_blocks_in_flight, are in flight, so memory stays bounded
// whatever the input size and thread count. An exception
// from any of the three stops the pipeline and reaches the caller.
template <class Job, class Result>
void run_block_pipeline(unsigned threads, const std::function<std::optional<Job>()>& next,
                        const std::function<Result(Job&)>& work,
                        const std::function<void(Result&)>& finish) {
  const size_t max_in_flight = std::min(2 * static_cast<size_t>(threads), max_blocks_in_flight);
  WorkerPool pool(static_cast<unsigned>(std::min<size_t>(threads, max_in_flight)));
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

}  // namespace quibra::cli
