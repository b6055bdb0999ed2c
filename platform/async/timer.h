#pragma once
// `co_await sleep(duration)`: waits on the interface thread's loop without blocking it.

#include <chrono>
#include <coroutine>

namespace qf::async {

class [[nodiscard]] Sleep {
 public:
  explicit Sleep(std::chrono::milliseconds duration) : duration_(duration) {}
  Sleep(const Sleep&) = delete;
  Sleep& operator=(const Sleep&) = delete;
  ~Sleep();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter);
  void await_resume() const noexcept {}

 private:
  static int fire(void* self);
  std::chrono::milliseconds duration_;
  std::coroutine_handle<> waiter_;
  unsigned source_ = 0;
};

// A zero duration still lets the loop run once before the task goes on.
inline Sleep sleep(std::chrono::milliseconds duration) {
  return Sleep(duration);
}

}  // namespace qf::async
