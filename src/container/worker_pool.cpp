/*
 * Runs tasks from one mutex-guarded queue: submit adds at the back, and each thread in run takes
 * from the front until the destructor sets stopping_.
 */
#include "container/worker_pool.h"

namespace quibra::container {

WorkerPool::WorkerPool(unsigned max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  if (threads_.size() < max_threads_) {
    // A new thread tests the queue before it sleeps, so it needs no notify.
    threads_.emplace_back([this]() { run(); });
  } else {
    wake_.notify_one();
  }
}

void WorkerPool::run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this]() { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called unlocked so other threads can take tasks meanwhile; an exception escaping it
    // terminates the program.
    task();
  }
}

}  // namespace quibra::container
