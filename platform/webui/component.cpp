/*
 * Links a component to its surroundings: shared context is looked up along the parent chain, while
 * effects and scripts go to the renderer once one is attached.
 */
#include "platform/webui/component.h"

#include "platform/webui/renderer.h"

namespace qf::webui {

void* Component::find_context(std::type_index type) const {
  for (const Component* c = this; c != nullptr; c = c->parent_) {
    // The latest provision wins, so a component can override what its ancestors share.
    for (auto it = c->contexts_.rbegin(); it != c->contexts_.rend(); ++it) {
      if (it->type == type) return it->object;
    }
  }
  throw std::logic_error(std::string("no shared context of type ") + type.name());
}

void Component::effect(std::function<void()> body) {
  // Held by pointer, so the reference given to the renderer survives growth of effects_. Without a
  // renderer, as in a constructor, the effect just waits in this list.
  effects_.push_back(std::make_unique<Effect>(Effect{0, std::move(body), true}));
  if (renderer_ != nullptr) renderer_->register_effect(*effects_.back());
}

Node child_slot(const void* type, std::function<std::unique_ptr<Component>()> make,
                std::function<bool(Component&)> update) {
  auto data = std::make_shared<NodeData>();
  data->kind = NodeData::Kind::Slot;
  data->slot = std::make_unique<Slot>(Slot{type, std::move(make), std::move(update)});
  return Node(std::move(data));
}

void Component::run_js(std::string code) const {
  // Without a renderer the script is dropped, not queued.
  if (renderer_ != nullptr) renderer_->run_js(std::move(code));
}

}  // namespace qf::webui
