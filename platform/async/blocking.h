#pragma once
// `co_await run_blocking(job)` runs `job` on the worker pool without blocking the interface thread
// and gives its value, or the text of the exception it threw.

#include <coroutine>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/async/pool.h"

namespace qf::async {

// What a job that threw leaves behind: the exception's text.
template <class R>
using JobResult = std::expected<R, std::string>;

namespace detail {

template <class R, class F>
JobResult<R> invoke_catching(F& job) noexcept {
  try {
    if constexpr (std::is_void_v<R>) {
      job();
      return {};
    } else {
      return job();
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown exception"));
  }
}

}  // namespace detail

template <class R>
class [[nodiscard]] BlockingJob {
 public:
  explicit BlockingJob(std::move_only_function<R()> job, WorkerPool& pool)
      : job_(std::move(job)), pool_(&pool) {}
  BlockingJob(BlockingJob&&) = default;
  ~BlockingJob() {
    // Destroyed while still waiting: the task was abandoned, so the late result is dropped.
    if (state_ && !state_->result) state_->abandoned = true;
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    state_ = std::make_shared<State>();
    state_->waiter = waiter;
    pool_->submit([state = state_, job = std::move(job_)]() mutable {
      auto result = detail::invoke_catching<R>(job);
      // Release what the job holds before its waiter resumes, so the waiter sees it gone.
      job = nullptr;
      post_to_main([state = std::move(state), result = std::move(result)]() mutable {
        if (state->abandoned) return;
        state->result.emplace(std::move(result));
        state->waiter.resume();
      });
    });
  }
  JobResult<R> await_resume() { return std::move(*state_->result); }

 private:
  struct State {
    std::optional<JobResult<R>> result;
    std::coroutine_handle<> waiter;
    bool abandoned = false;
  };
  std::move_only_function<R()> job_;
  WorkerPool* pool_;
  std::shared_ptr<State> state_;
};

// Takes the job over (moves from it). The job must be a named object: g++ 12 destroys a temporary
// made inside a co_await expression twice, so a lambda written in place there would free its
// captures twice. Write
//   auto job = [shot] { return render(shot); };
//   auto result = co_await run_blocking(job);
template <class F>
  requires(!std::is_const_v<F>)
auto run_blocking(F& job, WorkerPool& pool = WorkerPool::shared()) {
  using R = std::invoke_result_t<F&>;
  return BlockingJob<R>(std::move_only_function<R()>(std::move(job)), pool);
}

template <class F>
  requires(!std::is_lvalue_reference_v<F>)
void run_blocking(F&&, WorkerPool& = WorkerPool::shared()) {
  static_assert(sizeof(F) == 0,
                "name the job first: `auto job = [..] {..}; co_await run_blocking(job);` "
                "(g++ 12 destroys temporaries made inside a co_await expression twice)");
}

}  // namespace qf::async
