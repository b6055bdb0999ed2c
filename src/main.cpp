// QuiltFrame: one window whose interface is HTML in a web view, driven by the component runtime.

#include <gtk/gtk.h>
#include <spdlog/cfg/env.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/dialogs/answer_file_dialogs.h"
#include "platform/dialogs/native_dialogs.h"
#include "platform/http/http.h"
#include "platform/shell/icon.h"
#include "platform/shell/window.h"
#include "platform/webui/runtime.h"
#include "src/app_icon.h"
#include "ui/app.h"
#include "ui/local_image.h"

namespace {

[[noreturn]] void stop(std::string_view what, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", int(what.size()), what.data(), int(error.size()),
               error.data());
  std::exit(1);
}

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The copy beside the executable (the build puts one there), else the source tree's.
std::filesystem::path assets_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && std::filesystem::exists(exe.parent_path() / "assets" / "index.html", ec))
    return exe.parent_path() / "assets";
  return QF_SOURCE_ASSETS_DIR;
}

// Driven by a test, the dialogs take their answers from the file the test names, never from a
// window that nobody would close.
std::unique_ptr<qf::Dialogs> make_dialogs(bool automation) {
  if (!automation) return std::make_unique<qf::NativeDialogs>();
  const char* answers = env("QUILTFRAME_DIALOG_ANSWERS");
  const char* log = env("QUILTFRAME_DIALOG_LOG");
  return std::make_unique<qf::AnswerFileDialogs>(answers ? answers : "", log ? log : "");
}

}  // namespace

// Command-line arguments are ignored: the program has none, and a WebDriver passes its own.
int main() {
  spdlog::cfg::load_env_levels();

  auto decoded = qf::shell::decode_image(qf::APP_ICON_PNG);
  if (!decoded) stop("Failed to load icon", decoded.error());
  auto icon = qf::shell::window_icon(decoded->get());
  if (!icon) stop("Failed to create icon", icon.error());

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "quiltframe: cannot open a display. QuiltFrame is a desktop program: run it in a "
                 "graphical session (DISPLAY or WAYLAND_DISPLAY must be set).\n");
    return 1;
  }

  const char* automation_flag = env("QUILTFRAME_AUTOMATION");
  const bool automation = automation_flag && std::string_view(automation_flag) == "1";
  qf::shell::Window window({.title = "QuiltFrame",
                            .width = 1020,
                            .height = 860,
                            .icon = icon->get(),
                            .assets_dir = assets_folder(),
                            .scheme = "quiltframe",
                            .message_handler = "quiltframe",
                            .automation = automation});
  window.add_path_handler("localimg", [](const std::string& uri, qf::shell::Responder respond) {
    qf::serve_local_image(uri, std::move(respond));
  });

  auto dialogs = make_dialogs(automation);
  qf::webui::Runtime runtime(qf::make_app(*dialogs));
  runtime.attach(window);
  window.on_message([&runtime](std::string_view message) { runtime.on_message(message); });

  spdlog::debug("assets from {}", assets_folder().string());
  window.open();
  window.run();
  // The window is gone: a request still waiting on its peer must not keep the program alive
  // (the worker pool waits for its jobs as the program ends).
  qf::http::abandon_pending();
  return 0;
}
