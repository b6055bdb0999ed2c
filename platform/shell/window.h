#pragma once
// The program's one window: a GTK 3 window holding a WebKitGTK web view whose page comes from
// our own URI scheme. It is the real Page of the component runtime: mutation batches and script
// snippets go in through it, and what the page posts comes out through on_message.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/scheme.h"
#include "platform/webui/page.h"

namespace qf::shell {

struct WindowOptions {
  std::string title;
  int width = 800;  // logical pixels of the content area
  int height = 600;
  GdkPixbuf* icon = nullptr;         // borrowed; the window keeps its own reference
  std::filesystem::path assets_dir;  // index.html and what it loads
  std::string scheme = "app";        // the start page is <scheme>://app/
  std::string message_handler;       // pages post through window.webkit.messageHandlers.<name>
  // Lets a WebDriver session take over the web view and close the window. Only one window of a
  // process may allow it.
  bool automation = false;
};

// Needs GTK initialised (gtk_init_check) and runs on the interface thread.
class Window final : public webui::Page {
 public:
  explicit Window(WindowOptions options);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void add_path_handler(std::string name, PathHandler handler);
  void on_message(std::function<void(std::string_view)> handler);
  void on_closed(std::function<void()> handler);

  // Shows the window and loads the start page.
  void open();
  void close();
  bool is_open() const;
  // Runs the main loop until the window is closed.
  void run();
  std::string start_uri() const;

  void apply_mutations(std::string batch_json) override;
  void run_js(std::string code) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qf::shell
