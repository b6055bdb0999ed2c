#include "platform/async/scope.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace qf::async {

void Scope::spawn(Task<void> task) {
  Handle handle = task.release();
  if (!handle) return;
  handle.promise().owner = this;
  tasks_.push_back(handle);
  handle.resume();
}

void Scope::cancel() noexcept {
  // Destroying a frame may, through the destructors of its locals, spawn or finish other tasks of
  // this scope, so take one at a time.
  while (!tasks_.empty()) {
    Handle handle = tasks_.back();
    tasks_.pop_back();
    handle.promise().owner = nullptr;
    handle.destroy();
  }
}

void detail::task_finished(Scope* owner, std::coroutine_handle<> task,
                           std::exception_ptr error) noexcept {
  auto& tasks = owner->tasks_;
  auto it = std::find_if(tasks.begin(), tasks.end(),
                         [&](const Scope::Handle& h) { return h.address() == task.address(); });
  if (it != tasks.end()) tasks.erase(it);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      spdlog::error("A background task failed: {}", e.what());
    } catch (...) {
      spdlog::error("A background task failed");
    }
  }
  task.destroy();
}

}  // namespace qf::async
