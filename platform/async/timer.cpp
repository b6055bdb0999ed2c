/*
 * Suspends a coroutine on a one-shot GLib timeout that holds a raw pointer to the Sleep, so the
 * destructor removes a source still pending.
 */
#include "platform/async/timer.h"

#include <glib.h>

#include <algorithm>

namespace qf::async {

Sleep::~Sleep() {
  if (source_ != 0) g_source_remove(source_);
}

void Sleep::await_suspend(std::coroutine_handle<> waiter) {
  waiter_ = waiter;
  const auto ms = std::max<std::chrono::milliseconds::rep>(duration_.count(), 0);
  source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms),
                               reinterpret_cast<GSourceFunc>(&Sleep::fire), this, nullptr);
}

int Sleep::fire(void* self) {
  auto* sleep = static_cast<Sleep*>(self);
  // Cleared before resuming, so a destructor run by the coroutine doesn't remove the source being
  // dispatched.
  sleep->source_ = 0;
  sleep->waiter_.resume();  // may destroy `sleep`
  return G_SOURCE_REMOVE;
}

}  // namespace qf::async
