#pragma once
// What a publish run writes on the project screen. The screen binds each callback to one of its
// states; the run calls them on the interface thread only. The screen's task scope must be
// destroyed before the states these callbacks reach (declare it after them), so that an abandoned
// run is never resumed against states that are gone.

#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "model/activity.h"
#include "model/project_state.h"
#include "platform/async/blocking.h"
#include "platform/async/task.h"

namespace qf {

template <class Phase>
struct PublishStates {
  std::function<void(Phase)> set_phase;
  std::function<void()> clear_log;
  std::function<void(std::string)> push_log;
  std::function<void(OutputTab)> set_output_tab;
};

using IosPublishStates = PublishStates<PublishPhase>;

struct AndroidPublishStates : PublishStates<AndroidPublishPhase> {
  // The live project record, read when the run reaches its languages.
  std::function<ProjectState()> project;
};

namespace publish_detail {

template <class T>
async::Task<std::expected<T, std::string>> run_job(
    std::move_only_function<std::expected<T, std::string>()> job) {
  auto result = co_await async::run_blocking(std::move(job));
  if (!result) co_return std::unexpected("Thread panic: " + result.error());
  co_return std::move(*result);
}

// Runs a blocking store call, `f(args...)`, on the worker pool. A job that threw ends as a failure
// with the exception's text, like any other failed step.
//
// The job is bound here, outside any coroutine body: g++ 12 gives lambdas written inside a
// coroutine clashing names, which mixes their code up at link time.
template <class F, class... Args>
auto off_thread(F f, Args... args) {
  using Result = std::invoke_result_t<F&, Args&...>;
  return run_job<typename Result::value_type>(
      [f, ... args = std::move(args)]() mutable { return std::invoke(f, args...); });
}

}  // namespace publish_detail
}  // namespace qf
