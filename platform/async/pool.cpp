/*
 * Moves callables between threads. WorkerPool keeps a queue, guarded by one mutex, from which its
 * threads take jobs in order of submission; post_to_main wraps a callable in a GLib source on the
 * default main context. run_until iterates that same context, so callables posted there run inside
 * it.
 */
#include "platform/async/pool.h"

#include <glib.h>

#include <memory>

namespace qf::async {

namespace {

using Callback = std::move_only_function<void()>;

gboolean run_callback(gpointer data) {
  (*static_cast<Callback*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_callback(gpointer data) {
  delete static_cast<Callback*>(data);
}

}  // namespace

void post_to_main(std::move_only_function<void()> fn) {
  // An idle source attached from any thread wakes the context; it runs on a later iteration even
  // when posted from the interface thread itself.
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority; at the default one, steady timer or input events don't
  // starve posted callables.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_callback, new Callback(std::move(fn)), delete_callback);
  g_source_attach(source, nullptr);
  // The context holds its own reference after attaching. Once run_callback returns
  // G_SOURCE_REMOVE, it destroys the source, which calls delete_callback.
  g_source_unref(source);
}

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool(std::thread::hardware_concurrency());
  return pool;
}

void WorkerPool::submit(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::move_only_function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the mutex, so other workers proceed and a job may itself call submit.
    job();
  }
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A timeout source makes sure a blocking iteration wakes up by the deadline.
  bool timed_out = false;
  const guint timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out, nullptr);
  bool ok = done();
  while (!ok && !timed_out && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  // The source points at the local timed_out, so it must not outlive this call; if it fired, it is
  // already gone.
  if (!timed_out) g_source_remove(timer);
  return ok;
}

}  // namespace qf::async
