/*
 * Hands every call to the Renderer it owns, keeping that class out of the public header.
 */
#include "platform/webui/runtime.h"

#include "platform/webui/renderer.h"

namespace qf::webui {

Runtime::Runtime(std::unique_ptr<Component> root) : renderer_(std::make_unique<Renderer>()) {
  renderer_->set_root(std::move(root));
}

// Defaulted here because destroying the Renderer needs its complete type, which runtime.h lacks.
Runtime::~Runtime() = default;

void Runtime::attach(Page& page) {
  renderer_->attach(page);
}

void Runtime::on_message(std::string_view message) {
  renderer_->on_message(message);
}

}  // namespace qf::webui
