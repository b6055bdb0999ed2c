#pragma once
// Ties a root component to a Page: sends the whole tree when the page reports it is ready, hands
// every event the page posts to the right handler, and re-renders once per main-loop turn after
// state changed.

#include <memory>
#include <string_view>

#include "platform/webui/page.h"

namespace qf::webui {

class Component;
class Renderer;

class Runtime {
 public:
  explicit Runtime(std::unique_ptr<Component> root);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Sends the full tree when the page posts "ready" (and again after every reload).
  void attach(Page& page);
  // Every message the page posts through the "quiltframe" script-message handler.
  void on_message(std::string_view message);

 private:
  std::unique_ptr<Renderer> renderer_;
};

}  // namespace qf::webui
