#pragma once
// A Scope owns the tasks spawned into it. When the scope goes (a component leaves the screen), its
// unfinished tasks are destroyed where they wait: they are never resumed, and what they were
// waiting for (a job on the pool, a timer, a callback) is dropped when it completes.

#include <cstddef>
#include <type_traits>
#include <vector>

#include "platform/async/task.h"

namespace qf::async {

class Scope {
 public:
  Scope() = default;
  ~Scope() { cancel(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Starts the task at once; it runs up to its first wait before spawn returns.
  void spawn(Task<void> task);
  // The same for a lambda returning Task<void>; its captures stay alive as long as the task.
  template <class F>
  requires std::is_invocable_r_v<Task<void>, F&> void spawn(F lambda) {
    spawn(call_lambda(std::move(lambda)));
  }
  // Destroys every unfinished task.
  void cancel() noexcept;
  // Tasks started and not finished yet.
  std::size_t size() const { return tasks_.size(); }

 private:
  friend void detail::task_finished(Scope*, std::coroutine_handle<>, std::exception_ptr) noexcept;
  using Handle = Task<void>::Handle;
  std::vector<Handle> tasks_;
};

}  // namespace qf::async
