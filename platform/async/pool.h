#pragma once
// The interface thread is the thread that iterates GLib's default main context (GTK's loop in the
// program, a plain loop in tests). Blocking work goes to a fixed pool of worker threads; results
// come back to the interface thread through an idle source, which is the only hand-over between
// them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qf::async {

// Runs `fn` on the interface thread on a later turn of its loop, never inside the caller.
// Safe to call from any thread.
void post_to_main(std::move_only_function<void()> fn);

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();  // waits for the running jobs; jobs not yet started are dropped
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The program's pool: one thread per hardware thread.
  static WorkerPool& shared();

  void submit(std::move_only_function<void()> job);
  std::size_t size() const { return threads_.size(); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Iterates the default main context until `done()` holds or `limit` has passed; true when done.
// For tests and tools that have no running loop of their own.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace qf::async
