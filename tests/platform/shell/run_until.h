#pragma once
// Window tests wait on the page by turning the main loop.

#include <glib.h>

#include <chrono>
#include <functional>

namespace qf::shell::test_support {

// Turns the main loop until the predicate holds; false after the time limit.
inline bool run_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

}  // namespace qf::shell::test_support
