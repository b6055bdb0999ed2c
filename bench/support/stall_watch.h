#pragma once
// Watches the GLib loop it runs on: a 1 ms timer that remembers the longest gap between its
// ticks, which is how long the loop was kept from its other work.

#include <glib.h>

#include <algorithm>
#include <chrono>

namespace qf::bench {

struct StallWatch {
  using Clock = std::chrono::steady_clock;

  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  guint source = 0;

  void start() {
    last = Clock::now();
    source = g_timeout_add(1, &StallWatch::tick, this);
  }
  void stop() {
    if (source != 0) g_source_remove(source);
    source = 0;
  }
  static gboolean tick(gpointer self) {
    auto* w = static_cast<StallWatch*>(self);
    const auto now = Clock::now();
    w->longest = std::max(w->longest, now - w->last);
    w->last = now;
    return G_SOURCE_CONTINUE;
  }
};

}  // namespace qf::bench
