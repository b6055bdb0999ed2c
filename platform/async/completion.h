#pragma once
// Turns a callback-based API into something a task can await:
//
//   auto folder = co_await async::from_callback<std::optional<std::filesystem::path>>(
//       [&](auto done) { dialogs.pick_folder("Choose a folder", done); });
//
// `done` is a copyable callable that may be called from any thread; the first call wins and the
// task resumes on the interface thread on a later turn of the loop. If the task is abandoned first,
// the answer is dropped.

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/async/pool.h"

namespace qf::async {

namespace detail {

template <class T>
struct CompletionState {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Stored> result;
  std::coroutine_handle<> waiter;
  bool abandoned = false;

  static void deliver(std::shared_ptr<CompletionState> state, Stored value) {
    post_to_main([state = std::move(state), value = std::move(value)]() mutable {
      if (state->abandoned || state->result) return;
      state->result.emplace(std::move(value));
      state->waiter.resume();
    });
  }
};

}  // namespace detail

template <class T>
class Done {
 public:
  explicit Done(std::shared_ptr<detail::CompletionState<T>> state) : state_(std::move(state)) {}
  void operator()(T value) const { detail::CompletionState<T>::deliver(state_, std::move(value)); }

 private:
  std::shared_ptr<detail::CompletionState<T>> state_;
};

template <>
class Done<void> {
 public:
  explicit Done(std::shared_ptr<detail::CompletionState<void>> state) : state_(std::move(state)) {}
  void operator()() const { detail::CompletionState<void>::deliver(state_, {}); }

 private:
  std::shared_ptr<detail::CompletionState<void>> state_;
};

template <class T, class Start>
class [[nodiscard]] Completion {
 public:
  explicit Completion(Start start) : start_(std::move(start)) {}
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() {
    if (state_ && !state_->result) state_->abandoned = true;
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    state_ = std::make_shared<detail::CompletionState<T>>();
    state_->waiter = waiter;
    start_(Done<T>(state_));
  }
  T await_resume() {
    if constexpr (!std::is_void_v<T>) return std::move(*state_->result);
  }

 private:
  Start start_;
  std::shared_ptr<detail::CompletionState<T>> state_;
};

template <class T, class Start>
Completion<T, Start> from_callback(Start start) {
  return Completion<T, Start>(std::move(start));
}

}  // namespace qf::async
