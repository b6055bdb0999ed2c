#pragma once
// What a publish run writes on the project screen: handles of the screen's own states. A Signal is
// a shared handle, so the values outlive an abandoned run; the run writes them on the interface
// thread only.

#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "model/activity.h"
#include "model/project_state.h"
#include "platform/async/blocking.h"
#include "platform/async/task.h"
#include "platform/webui/signal.h"

namespace qf {

template <class Phase>
struct PublishStates {
  webui::Signal<Phase> phase;
  webui::Signal<ActivityLog> log;
  webui::Signal<OutputTab> output_tab;
};

using IosPublishStates = PublishStates<PublishPhase>;

struct AndroidPublishStates : PublishStates<AndroidPublishPhase> {
  // The live project record, read when the run reaches its languages.
  webui::Signal<ProjectState> project;
};

namespace publish_detail {

template <class T>
async::Task<std::expected<T, std::string>> run_job(
    std::move_only_function<std::expected<T, std::string>()> job) {
  auto result = co_await async::run_blocking(job);
  if (!result) co_return std::unexpected("Thread panic: " + result.error());
  co_return std::move(*result);
}

// Runs a blocking store call, `f(args...)`, on the worker pool. A job that threw ends as a failure
// with the exception's text, like any other failed step.
//
// The job is bound here, outside any coroutine body, so no closure is ever a temporary of a
// co_await expression (g++ 12 destroys those twice).
template <class F, class... Args>
auto off_thread(F f, Args... args) {
  using Result = std::invoke_result_t<F&, Args&...>;
  return run_job<typename Result::value_type>(
      [f, ... args = std::move(args)]() mutable { return std::invoke(f, args...); });
}

}  // namespace publish_detail
}  // namespace qf
