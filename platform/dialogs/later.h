#pragma once
// Runs a function on the next turn of the main loop, as a real dialog's answer would arrive.

#include <glib.h>

#include <functional>
#include <memory>

namespace qf::dialogs_detail {

inline void later(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qf::dialogs_detail
