#pragma once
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

// Takes jobs from `next` (on the calling thread, until it returns nothing), runs
// `work` on each on up to `threads` threads, and hands the results to `finish`
// on the calling thread in the order the jobs came. At most two jobs per thread
// are in flight, so memory stays bounded whatever the input size. An exception
// from any of the three stops the pipeline and reaches the caller.
template <class Job, class Result>
void run_block_pipeline(unsigned threads, const std::function<std::optional<Job>()>& next,
                        const std::function<Result(Job&)>& work,
                        const std::function<void(Result&)>& finish) {
  const size_t max_in_flight = 2 * static_cast<size_t>(threads);
  WorkerPool pool(threads);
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
