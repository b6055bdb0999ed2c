/*
 * Exercises coroutine tasks that wait for worker threads, timers, callbacks and other tasks.
 * Scope::spawn runs a body up to its first real wait; the test then turns the main loop until the
 * scope is empty and checks what the body left in local variables. Those locals are captured by
 * reference, so they are declared before the Scope and outlive its tasks. Destroying a Scope early
 * abandons the tasks still waiting in it, and later answers to them must have no effect.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/async.h"

using namespace std::chrono_literals;
using qf::async::Scope;
using qf::async::Task;

namespace {

// Only an upper bound for a stuck test: a wait ends as soon as its condition holds.
constexpr auto LIMIT = 5000ms;

// Runs the loop until the scope has no unfinished task.
bool settle(const Scope& scope) {
  // Callers wrap this in ASSERT_TRUE, so a task that does not finish in time stops the test before
  // half-made results are read.
  return qf::async::run_until([&] { return scope.size() == 0; }, LIMIT);
}

TEST(BlockingJob, GivesItsValueBackOnTheInterfaceThread) {
  const auto main_thread = std::this_thread::get_id();
  std::thread::id job_thread;
  std::optional<int> got;
  bool resumed_on_main = false;
  Scope scope;
  // A coroutine lambda reads its captures through the closure object, not from its own frame. The
  // closure here is a temporary, so the lines after co_await work only if spawn keeps it alive
  // until the task ends.
  scope.spawn([&]() -> Task<void> {
    auto job = [&] {
      job_thread = std::this_thread::get_id();
      return 42;
    };
    auto result = co_await qf::async::run_blocking(job);
    // Taken after the wait: the job has to run on another thread, but the task must continue on
    // the one that spawned it.
    resumed_on_main = std::this_thread::get_id() == main_thread;
    if (result) got = *result;
  });
  ASSERT_TRUE(settle(scope));
  EXPECT_EQ(got, 42);
  EXPECT_NE(job_thread, main_thread);
  EXPECT_TRUE(resumed_on_main);
}

TEST(BlockingJob, AThrowingJobGivesTheTextOfItsException) {
  std::string message;
  Scope scope;
  scope.spawn([&]() -> Task<void> {
    auto boom = []() -> int { throw std::runtime_error("boom"); };
    auto result = co_await qf::async::run_blocking(boom);
    if (!result) message = "Thread panic: " + result.error();
    // Throws an int, which has no what(), so the fixed text "unknown exception" stands in. This
    // job returns void, so its result carries only success or an error.
    auto seven = [] { throw 7; };
    auto unit = co_await qf::async::run_blocking(seven);
    if (!unit) message += " / " + unit.error();
  });
  ASSERT_TRUE(settle(scope));
  EXPECT_EQ(message, "Thread panic: boom / unknown exception");
}

TEST(BlockingJob, MoveOnlyValuesTravelBack) {
  std::unique_ptr<std::string> got;
  Scope scope;
  scope.spawn([&]() -> Task<void> {
    auto job = [] { return std::make_unique<std::string>("pixels"); };
    // A unique_ptr cannot be copied, so each step from the worker thread to this line has to move
    // the value.
    auto result = co_await qf::async::run_blocking(job);
    got = std::move(*result);
  });
  ASSERT_TRUE(settle(scope));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "pixels");
}

// Captured heap data must be destroyed exactly once, whatever the compiler does with the frame.
TEST(BlockingJob, CapturedDataIsOwnedByTheJobAlone) {
  auto tracker = std::make_shared<int>(0);
  std::size_t got = 0;
  Scope scope;
  scope.spawn([&, tracker]() -> Task<void> {
    auto job = [tracker, text = std::string(100, 'x'), rows = std::vector<int>(50, 1)] {
      // 100 characters + 50 rows + 1 for a live tracker gives the 151 expected below; damaged or
      // already destroyed captures would be likely to change it.
      return text.size() + rows.size() + static_cast<std::size_t>(tracker.use_count() > 0);
    };
    auto result = co_await qf::async::run_blocking(job);
    got = *result;
  });
  ASSERT_TRUE(settle(scope));
  EXPECT_EQ(got, 151u);
  EXPECT_EQ(tracker.use_count(), 1);  // every copy the task and the job held is gone, once each
}

TEST(Sleep, WaitsWithoutBlockingTheLoop) {
  std::vector<std::string> order;
  Scope scope;
  const auto start = std::chrono::steady_clock::now();
  // The longer sleep is spawned first. Finishing as fast, then slow shows that both timers run
  // side by side and the first does not hold up the second.
  scope.spawn([&]() -> Task<void> {
    co_await qf::async::sleep(60ms);
    order.push_back("slow");
  });
  scope.spawn([&]() -> Task<void> {
    co_await qf::async::sleep(10ms);
    order.push_back("fast");
  });
  bool posted_ran = false;
  qf::async::post_to_main([&] { posted_ran = true; });
  // The loop has not turned yet, so neither sleep may have finished inside spawn.
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(settle(scope));
  EXPECT_TRUE(posted_ran);
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
}

TEST(Scope, ATaskThatNeverWaitsFinishesInsideSpawn) {
  int runs = 0;
  Scope scope;
  scope.spawn([&]() -> Task<void> {
    ++runs;
    // Makes the lambda a coroutine although it never waits. Spawn must run it to its end and drop
    // it from the scope without the loop turning.
    co_return;
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(scope.size(), 0u);
}

TEST(Scope, AbandonedTasksAreNeverResumedAndTheirJobsStillEnd) {
  std::atomic<bool> job_ended = false;
  std::atomic<bool> release_job = false;
  bool resumed_after_job = false;
  bool resumed_after_sleep = false;
  bool frame_destroyed = false;
  // Lives in the task's frame, so its destructor shows when that frame is destroyed.
  struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
  };
  {
    Scope scope;
    scope.spawn([&]() -> Task<void> {
      Guard guard{&frame_destroyed};
      // Spins until released, so the job is certain to be still running when the scope goes. It
      // may touch only the atomics outside the block, because by then the frame that started it is
      // gone.
      auto job = [&] {
        while (!release_job) std::this_thread::sleep_for(1ms);
        job_ended = true;
        return 1;
      };
      auto result = co_await qf::async::run_blocking(job);
      resumed_after_job = true;
    });
    scope.spawn([&]() -> Task<void> {
      co_await qf::async::sleep(5ms);
      resumed_after_sleep = true;
    });
    EXPECT_EQ(scope.size(), 2u);
  }  // the component leaves: both tasks are abandoned while they wait
  // Checked before the job is released: leaving the scope destroys the frame at once and does not
  // wait for the job.
  EXPECT_TRUE(frame_destroyed);
  release_job = true;
  // The flag is set just before the job returns, so its result can still be on the way when this
  // wait ends. The predicate below never holds, which keeps the loop turning for the full 50 ms.
  ASSERT_TRUE(qf::async::run_until([&] { return job_ended.load(); }, LIMIT));
  // Give the late result and the timer every chance to arrive.
  qf::async::run_until([] { return false; }, 50ms);
  EXPECT_FALSE(resumed_after_job);
  EXPECT_FALSE(resumed_after_sleep);
}

TEST(Task, AwaitedTasksHandOverValuesAndExceptions) {
  // x is a by-value parameter and so is copied into the frame, where it survives the sleep. The
  // throw comes after that sleep, so the exception has to reach the awaiting task from a resumed
  // coroutine.
  auto inner = [](int x) -> Task<int> {
    co_await qf::async::sleep(1ms);
    if (x < 0) throw std::invalid_argument("negative");
    co_return x * 2;
  };
  int sum = 0;
  std::string caught;
  Scope scope;
  scope.spawn([&]() -> Task<void> {
    sum += co_await inner(5);
    sum += co_await inner(10);
    try {
      co_await inner(-1);
    } catch (const std::invalid_argument& e) {
      caught = e.what();
    }
  });
  ASSERT_TRUE(settle(scope));
  // 5 * 2 + 10 * 2 = 30; the call with -1 adds nothing.
  EXPECT_EQ(sum, 30);
  EXPECT_EQ(caught, "negative");
}

TEST(Completion, TurnsACallbackIntoAnAwaitable) {
  struct Case {
    const char* name;
    // Calls `done` in its own way.
    std::function<void(std::function<void(std::optional<std::filesystem::path>)>)> start;
    std::optional<std::filesystem::path> expected;
  };
  std::vector<Case> cases = {
      {"called later on the interface thread",
       [](auto done) {
         qf::async::post_to_main([done] { done(std::filesystem::path("/tmp/a")); });
       },
       std::filesystem::path("/tmp/a")},
      {"called at once, before the task waits", [](auto done) { done(std::nullopt); },
       std::nullopt},
      {"called from another thread",
       [](auto done) { std::thread([done] { done(std::filesystem::path("b")); }).detach(); },
       std::filesystem::path("b")},
      {"called twice: the first answer wins",
       [](auto done) {
         done(std::filesystem::path("first"));
         done(std::filesystem::path("second"));
       },
       std::filesystem::path("first")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two layers of optional: the outer one is empty until the task has an answer, while an empty
    // inner one is itself an answer, as when a dialog is cancelled.
    std::optional<std::optional<std::filesystem::path>> got;
    bool inside_start = false;
    Scope scope;
    scope.spawn([&]() -> Task<void> {
      got = co_await qf::async::from_callback<std::optional<std::filesystem::path>>([&](auto done) {
        inside_start = true;
        c.start(done);
        inside_start = false;
      });
      // Even when done is called at once, the task may go on only after the start function has
      // returned. Otherwise the rest of the task would run in the middle of the code that called
      // done.
      EXPECT_FALSE(inside_start);
    });
    ASSERT_TRUE(settle(scope));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(Completion, AVoidCompletionAndAnAbandonedOne) {
  bool resumed = false;
  Scope scope;
  scope.spawn([&]() -> Task<void> {
    co_await qf::async::from_callback<void>([](auto done) { done(); });
    resumed = true;
  });
  ASSERT_TRUE(settle(scope));
  EXPECT_TRUE(resumed);

  std::function<void()> late;
  bool abandoned_resumed = false;
  {
    Scope gone;
    gone.spawn([&]() -> Task<void> {
      // Stores done instead of calling it, so the callback outlives both the task and its scope.
      co_await qf::async::from_callback<void>([&](auto done) { late = done; });
      abandoned_resumed = true;
    });
  }
  // The frame is already destroyed, so this call must find that out from state the callback itself
  // keeps alive, and do nothing.
  late();
  qf::async::run_until([] { return false; }, 20ms);
  EXPECT_FALSE(abandoned_resumed);
}

}  // namespace
