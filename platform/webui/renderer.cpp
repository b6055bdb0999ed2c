/*
 * Keeps a tree of components and the page's DOM in step. A signal write reaches `mark`, which
 * queues the subscriber and schedules one idle `flush`; that renders the dirty components from the
 * root down, compares their joined output with a mirror of the page's elements, sends the
 * differences as one batch, and then runs the pending effects. Messages from the page come back
 * through `on_message`, which finds the element's handler by its id in that same mirror. Nothing
 * is rendered until there is a root and the page has reported ready. Long append-only lists go out
 * in shares, the next one once the page confirms the last.
 */
#include "platform/webui/renderer.h"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <nlohmann/json.hpp>
#include <span>

namespace qf::webui {

namespace {

// Subscribers are handed a weak reference to this object instead of the renderer itself. The
// renderer's destructor clears the pointer, after which `mark` returns false.
class CoreImpl : public detail::Core {
 public:
  explicit CoreImpl(Renderer* renderer) : renderer(renderer) {}
  bool mark(std::uint64_t subscriber) override {
    return renderer != nullptr && renderer->mark(subscriber);
  }
  Renderer* renderer;
};

// A failing render, handler or effect is a bug in that component; the rest of the interface
// keeps working, so it is logged rather than allowed to unwind into the main loop.
void log_current_exception(std::string_view where) noexcept {
  try {
    // Rethrows the exception being handled to learn its type, so this may be called only from
    // inside a catch block; with no exception in flight, `throw;` ends the program.
    throw;
  } catch (const std::exception& e) {
    spdlog::error("{} failed: {}", where, e.what());
  } catch (...) {
    spdlog::error("{} failed", where);
  }
}

// The first entry of that name wins. The pointer leads into `items` and is good only while that
// vector is unchanged.
template <class V>
const V* find_named(const std::vector<std::pair<std::string, V>>& items, std::string_view name) {
  for (const auto& [key, value] : items) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Order counts: {a, b} against {b, a} is false, which merely sends the caller down its slower
// lookup by name.
template <class V>
bool same_names(const std::vector<std::pair<std::string, V>>& a,
                const std::vector<std::pair<std::string, V>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first) return false;
  }
  return true;
}

// There is no mutation that removes a DOM property, so one that is no longer rendered is set to
// the empty value of its type instead.
PropValue cleared(const PropValue& value) {
  if (std::holds_alternative<bool>(value)) return false;
  return std::string();
}

// Finds the places of a component's direct children, each with its path of child indexes: a slot
// that is the whole output has the path "", the second child of the top node has ".1", and the
// first child of that one ".1.0". Empty nodes keep their index, so a `when` that turns false does
// not shift the paths of its siblings. The walk stops at a slot, because what lies below belongs
// to that child.
void collect_slots(const Node& node, const std::string& path,
                   std::vector<std::pair<std::string, const NodeData*>>& out) {
  if (!node) return;
  if (node->kind == NodeData::Kind::Slot) {
    out.emplace_back(path, node.get());
    return;
  }
  if (!node->has_slots) return;
  for (std::size_t i = 0; i < node->children.size(); ++i) {
    collect_slots(node->children[i], path + '.' + std::to_string(i), out);
  }
}

}  // namespace

// Walks the new tree beside the page's current one, writing the mutations that turn the one into
// the other and updating the page's mirror as it goes.
class Renderer::Differ {
 public:
  Differ(Renderer& renderer, MutationWriter& out) : r_(renderer), out_(out) {}

  void children_of(DomNode& parent, bool svg, const Node& group) {
    auto& items = buffer();
    // The collected pointers lead into the component outputs, which must stay as they are until
    // the diff is done.
    flatten(group, items);
    children(parent, svg, items);
    --depth_;
  }

  // Sends up to `budget` of the element's unsent items, placed at its end in one operation;
  // returns how many went.
  std::size_t send_unsent(DomNode& d, std::size_t budget) {
    // The range [from, to) is still owed to the page. With from 2, to 5 and a budget of 2, items 2
    // and 3 go out and from becomes 4.
    auto& unsent = d.unsent;
    const std::size_t count = std::min(budget, unsent.to - unsent.from);
    if (count == 0) return 0;
    const bool svg = child_svg(d, *d.source);
    std::vector<std::uint32_t> ids;
    ids.reserve(count);
    // The items already sent are this element's only children in the mirror, so `to` is the final
    // count.
    d.children.reserve(unsent.to);
    for (std::size_t i = unsent.from; i < unsent.from + count; ++i) {
      auto created = create((*unsent.list)[i], svg);
      ids.push_back(created->id);
      d.children.push_back(std::move(created));
    }
    out_.append_all(d.id, ids);
    unsent.from += count;
    // A null list means nothing is owed; `hold_back` relies on this to know that the element must
    // be queued again.
    if (unsent.from == unsent.to) unsent.list.reset();
    return count;
  }

 private:
  // Lends one scratch vector per nesting level and keeps its capacity for later use. Each caller
  // must lower `depth_` when it is done, in reverse order of taking. The levels sit in a deque
  // because growing it at the end leaves references held by outer levels valid, which a vector
  // would not.
  std::vector<const Node*>& buffer() {
    if (depth_ == buffers_.size()) buffers_.emplace_back();
    auto& items = buffers_[depth_++];
    items.clear();
    return items;
  }

  // Reduces a tree to the elements and text nodes that sit directly under one DOM parent.
  // Fragments dissolve into their children, and a slot is replaced by the output of its mounted
  // component, which is how separate component trees become one page.
  static void flatten(const Node& node, std::vector<const Node*>& out) {
    if (!node) return;
    switch (node->kind) {
      case NodeData::Kind::Element:
      case NodeData::Kind::Text:
        out.push_back(&node);
        break;
      case NodeData::Kind::Fragment:
        for (const auto& child : node->children) flatten(child, out);
        break;
      case NodeData::Kind::Slot:
        // A component that could not be created leaves a null instance and shows nothing.
        if (const Component* instance = node->slot->instance) flatten(instance->output_, out);
        break;
      case NodeData::Kind::List:
        // Bounded by `list_size` and not by the vector's length, since the shared vector may have
        // grown after this node was taken.
        for (std::size_t i = 0; i < node->list_size; ++i) out.push_back(&(*node->list)[i]);
        break;
    }
  }

  // The element's only child, when that is an append-only list.
  static const NodeData* sole_list(const NodeData& element) {
    if (element.children.size() != 1 || !element.children.front()) return nullptr;
    const NodeData& child = *element.children.front();
    return child.kind == NodeData::Kind::List ? &child : nullptr;
  }

  // `now` only grows the append-only list that `before` showed, and the page has (or is being
  // sent) every item of it so far.
  static bool grows_list(const DomNode& d, const NodeData& before, const NodeData& now) {
    const NodeData* old_list = sole_list(before);
    const NodeData* new_list = sole_list(now);
    return old_list != nullptr && new_list != nullptr && old_list->list == new_list->list &&
           old_list->list_size <= new_list->list_size &&
           d.children.size() + (d.unsent.to - d.unsent.from) == old_list->list_size;
  }

  // The page holds the items of an element's append-only list in wrappers of its own, which the
  // diff never sees. Such an element is therefore kept only while it grows that same list: a list
  // started over, other children in its place, or a list given to an element that had other
  // children, all take a fresh element, so no element ever holds both kinds.
  static bool keeps(const DomNode& d, const NodeData& before, const NodeData& now) {
    if (now.kind != before.kind || now.tag != before.tag) return false;
    if (now.kind == NodeData::Kind::Text) return true;
    if (sole_list(before) == nullptr && sole_list(now) == nullptr) return true;
    return grows_list(d, before, now);
  }

  // Items [from, to) of `list` belong at the end of the element after what it has; they go out
  // a share at a time (see Renderer::send_unsent).
  void hold_back(DomNode& d, const std::shared_ptr<const std::vector<Node>>& list, std::size_t from,
                 std::size_t to) {
    // An element already in the queue only has its end moved: if items 3 to 5 are still owed and
    // the list grows from 5 to 8, `from` stays 3 and `to` becomes 8. That keeps the items in order
    // and the element queued once.
    if (from == to) return;
    auto& unsent = d.unsent;
    if (unsent.list == nullptr) {
      unsent.list = list;
      unsent.from = from;
      r_.unsent_queue_.push_back(d.id);
    }
    unsent.to = to;
  }

  // Content inside a foreignObject is HTML again, although the element itself is SVG.
  static bool child_svg(const DomNode& d, const NodeData& data) {
    return d.svg && data.tag != "foreignObject";
  }

  // Children are matched by position, without keys. Going from a, b, c to b, c patches the first
  // to show b and the second to show c, then removes the third; it does not remove the first.
  void children(DomNode& parent, bool svg, std::span<const Node* const> items) {
    const std::size_t common = std::min(parent.children.size(), items.size());
    for (std::size_t i = 0; i < common; ++i) node(parent, i, svg, *items[i]);
    for (std::size_t i = common; i < items.size(); ++i) {
      auto created = create(*items[i], svg);
      out_.append(parent.id, created->id);
      parent.children.push_back(std::move(created));
    }
    while (parent.children.size() > items.size()) {
      DomNode& last = *parent.children.back();
      out_.remove(last.id);
      // The index holds plain pointers into the mirror, so the subtree must leave the index before
      // `pop_back` destroys it.
      forget(last);
      parent.children.pop_back();
    }
  }

  // Brings one mirrored node in line with `next`, either in place or by putting a new one where it
  // stood.
  void node(DomNode& parent, std::size_t index, bool svg, const Node& next) {
    DomNode& d = *parent.children[index];
    const NodeData& now = *next;
    const NodeData& before = *d.source;
    // The same immutable subtree as last time, with no child component inside that may have
    // changed on its own.
    if (&now == &before && !now.has_slots) return;
    if (!keeps(d, before, now)) {
      // The creation is written to the batch before the replace that names the new id. `d` dies
      // with the assignment below, so it is forgotten first.
      auto created = create(next, svg);
      out_.replace(d.id, created->id);
      forget(d);
      parent.children[index] = std::move(created);
      return;
    }
    if (now.kind == NodeData::Kind::Text) {
      if (now.text != before.text) out_.set_text(d.id, now.text);
    } else {
      attrs(d.id, before, now);
      listeners(d.id, before, now);
      if (const NodeData* list = sole_list(now)) {
        // `keeps` has already established that both sides show the same list and that it did not
        // shrink, so only the items past the old size are new.
        hold_back(d, list->list, sole_list(before)->list_size, list->list_size);
      } else {
        auto& items = buffer();
        for (const auto& child : now.children) flatten(child, items);
        children(d, child_svg(d, now), items);
        --depth_;
      }
      props(d.id, before, now);
      if (d.edited) restore_edited(d, before, now);
    }
    // Must come last, as `before` refers to data that the old source may be the last to hold. It
    // matters even when no mutation was written: events are dispatched through `source`, so this
    // is what puts a new handler closure into use.
    d.source = next;
  }

  // Writes the operations for a whole subtree and returns its mirror. The caller must still attach
  // it by an append or a replace, so the page receives the element with its children already
  // inside.
  std::unique_ptr<DomNode> create(const Node& node, bool svg) {
    auto d = std::make_unique<DomNode>();
    d->id = r_.next_dom_id_++;
    d->source = node;
    // The mirror node lives on the heap, so this pointer stays valid when the owning pointer is
    // moved into the parent's children.
    r_.dom_index_[d->id] = d.get();
    const NodeData& data = *node;
    if (data.kind == NodeData::Kind::Text) {
      out_.create_text(d->id, data.text);
      return d;
    }
    d->svg = svg || data.tag == "svg";
    out_.create_element(d->id, data.tag, d->svg);
    for (const auto& [name, value] : data.attrs) out_.set_attr(d->id, name, value);
    for (const auto& handler : data.handlers) out_.listen(d->id, handler.first);
    if (const NodeData* list = sole_list(data)) {
      // The element starts out empty and its items follow from the queue, so a long list does not
      // swell the batch that creates it.
      hold_back(*d, list->list, 0, list->list_size);
    } else {
      auto& items = buffer();
      for (const auto& child : data.children) flatten(child, items);
      const bool inner_svg = child_svg(*d, data);
      d->children.reserve(items.size());
      for (const Node* item : items) {
        auto created = create(*item, inner_svg);
        out_.append(d->id, created->id);
        d->children.push_back(std::move(created));
      }
      --depth_;
    }
    for (const auto& [name, value] : data.props) out_.set_prop(d->id, name, value);
    return d;
  }

  // Touches only the index; removing or replacing the top element takes the subtree off the page.
  // An id left in the unsent queue is dropped when it no longer resolves.
  void forget(const DomNode& d) {
    r_.dom_index_.erase(d.id);
    for (const auto& child : d.children) forget(*child);
  }

  void attrs(std::uint32_t id, const NodeData& before, const NodeData& now) {
    // With the same names in the same order, values can be compared index by index, without a
    // search for each name.
    if (same_names(before.attrs, now.attrs)) {
      for (std::size_t i = 0; i < now.attrs.size(); ++i) {
        if (before.attrs[i].second != now.attrs[i].second)
          out_.set_attr(id, now.attrs[i].first, now.attrs[i].second);
      }
      return;
    }
    for (const auto& [name, value] : now.attrs) {
      const std::string* old = find_named(before.attrs, name);
      if (old == nullptr || *old != value) out_.set_attr(id, name, value);
    }
    // Names that vanished are removed: from {class, id} to {class, title}, the loop above sets
    // title and this one removes id.
    for (const auto& [name, value] : before.attrs) {
      if (find_named(now.attrs, name) == nullptr) out_.remove_attr(id, name);
    }
  }

  void props(std::uint32_t id, const NodeData& before, const NodeData& now) {
    // Only a rendered value that differs from the last rendered one reaches the page, so what
    // the user is typing is not overwritten by an unchanged value.
    for (const auto& [name, value] : now.props) {
      const PropValue* old = find_named(before.props, name);
      if (old == nullptr || *old != value) out_.set_prop(id, name, value);
    }
    // A property that was rendered before and is now absent is reset: `disabled` true followed by
    // no `disabled` sends false.
    for (const auto& [name, value] : before.props) {
      if (find_named(now.props, name) == nullptr) out_.set_prop(id, name, cleared(value));
    }
  }

  // After the user changed an element, its rendered value and checked state go back to the page
  // where they differ from what the user left there, even when the render did not change them:
  // a rejected entry or a click that changed nothing shows the state again.
  void restore_edited(DomNode& d, const NodeData& before, const NodeData& now) {
    const Event& left = *d.edited;
    d.edited.reset();
    const auto unchanged = [&](std::string_view name, const PropValue& value) {
      const PropValue* old = find_named(before.props, name);
      return old != nullptr && *old == value;  // a changed one went out with the other props
    };
    if (const PropValue* value = find_named(now.props, "value");
        value != nullptr && unchanged("value", *value) &&
        std::holds_alternative<std::string>(*value) && std::get<std::string>(*value) != left.value)
      out_.set_prop(d.id, "value", *value);
    if (const PropValue* checked = find_named(now.props, "checked");
        checked != nullptr && unchanged("checked", *checked) &&
        std::holds_alternative<bool>(*checked) && std::get<bool>(*checked) != left.checked)
      out_.set_prop(d.id, "checked", *checked);
  }

  // Compares event names only. A handler replaced under the same name needs no mutation, because
  // the page knows just that the event is listened to.
  void listeners(std::uint32_t id, const NodeData& before, const NodeData& now) {
    if (same_names(before.handlers, now.handlers)) return;
    for (const auto& handler : now.handlers) {
      if (find_named(before.handlers, handler.first) == nullptr) out_.listen(id, handler.first);
    }
    for (const auto& handler : before.handlers) {
      if (find_named(now.handlers, handler.first) == nullptr) out_.unlisten(id, handler.first);
    }
  }

  Renderer& r_;
  MutationWriter& out_;
  std::deque<std::vector<const Node*>> buffers_;
  std::size_t depth_ = 0;
};

Renderer::Renderer() : core_(std::make_shared<CoreImpl>(this)), weak_core_(core_) {}

Renderer::~Renderer() {
  // The idle callback holds a plain pointer to this renderer and must not fire after it is gone.
  if (idle_source_ != 0) g_source_remove(idle_source_);
  // Signals and tasks that outlive the renderer mark nothing any more.
  static_cast<CoreImpl&>(*core_).renderer = nullptr;
  if (root_) unmount(*root_);
}

// The old root is unmounted while it still exists, then replaced. The new one is adopted as dirty,
// so the first flush renders it.
void Renderer::set_root(std::unique_ptr<Component> root) {
  if (root_) unmount(*root_);
  root_ = std::move(root);
  if (!root_) return;
  adopt(*root_, nullptr);
  schedule();
}

void Renderer::attach(Page& page) {
  // Not owned: the page must outlive its use here. Attaching alone sends nothing; that waits for
  // `page_ready`.
  page_ = &page;
}

void Renderer::page_ready() {
  ready_ = true;
  // The next flush forgets the mirror and builds the page again from the components' current
  // output. Component state survives a reload, and clean components are not rendered again.
  resend_ = true;
  // A fresh page confirms nothing it was sent before.
  awaited_batch_ = 0;
  schedule();
}

namespace {

// A missing key and a value that is not a string both give an empty string.
std::string string_field(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void Renderer::on_message(std::string_view message) {
  // The last argument turns off exceptions, so malformed text yields a discarded value, tested
  // next.
  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    spdlog::debug("Ignoring a page message that is not a JSON object");
    return;
  }
  const std::string type = string_field(parsed, "type");
  if (type == "ready") {
    page_ready();
    return;
  }
  if (type == "applied") {
    if (auto batch = parsed.find("batch"); batch != parsed.end() && batch->is_number_unsigned())
      on_applied(batch->get<std::uint32_t>());
    return;
  }
  if (type != "event") return;
  auto node = parsed.find("node");
  if (node == parsed.end() || !node->is_number_unsigned()) return;
  Event event{string_field(parsed, "value"), false};
  if (auto checked = parsed.find("checked"); checked != parsed.end() && checked->is_boolean())
    event.checked = checked->get<bool>();
  dispatch(node->get<std::uint32_t>(), string_field(parsed, "event"), event);
}

// Returns whether a handler was found, even if it threw. An id that is no longer indexed, as when
// an event was posted just before its element was removed, is ignored.
bool Renderer::dispatch(std::uint32_t node, std::string_view event, const Event& data) {
  auto it = dom_index_.find(node);
  if (it == dom_index_.end()) return false;
  // Holds the handler alive for the call, whatever the handler changes.
  const Node source = it->second->source;
  if (event == "input" || event == "change") it->second->edited = data;
  for (const auto& [name, handler] : source->handlers) {
    if (name != event) continue;
    try {
      handler(data);
    } catch (...) {
      log_current_exception(fmt::format("The {} handler", event));
    }
    return true;
  }
  return false;
}

// A subscriber is either a component or an effect. Its flag keeps it from being queued twice, so
// ten writes before a flush cost one render. An id whose component was unmounted is unknown here
// and gives false.
bool Renderer::mark(std::uint64_t subscriber) {
  auto it = targets_.find(subscriber);
  if (it == targets_.end()) return false;
  if (Component* c = it->second.component) {
    if (!c->dirty_) {
      c->dirty_ = true;
      dirty_.push_back(subscriber);
    }
  } else if (!it->second.effect->pending) {
    it->second.effect->pending = true;
    pending_effects_.push_back(subscriber);
  }
  schedule();
  return true;
}

void Renderer::schedule() {
  // Returning early loses nothing: a queued flush will see the new marks, and `page_ready` and
  // `set_root` schedule again once what they provide is there.
  if (idle_source_ != 0 || !ready_ || !root_) return;
  // Below the priority of input and results, so everything that is ready in one turn of the loop
  // ends in one render.
  idle_source_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) -> gboolean {
        auto* renderer = static_cast<Renderer*>(self);
        // Cleared before the flush, which would otherwise remove the very source that is being
        // dispatched. It also lets a signal written during the flush schedule the next one.
        renderer->idle_source_ = 0;
        renderer->flush();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// The target table keeps a plain pointer to the effect. Effects are held by unique_ptr, so their
// addresses survive growth of the vector.
void Renderer::register_effect(Component::Effect& effect) {
  effect.id = next_subscriber_++;
  targets_[effect.id] = Target{nullptr, &effect};
  if (effect.pending) {
    pending_effects_.push_back(effect.id);
    schedule();
  }
}

// Makes a constructed component known to the renderer under a fresh id, along with the effects it
// has registered so far. The root has depth 0 and its children 1, which `flush` uses to render
// parents first.
void Renderer::adopt(Component& component, Component* parent) {
  component.parent_ = parent;
  component.renderer_ = this;
  component.depth_ = parent != nullptr ? parent->depth_ + 1 : 0;
  component.dirty_ = true;
  component.id_ = next_subscriber_++;
  targets_[component.id_] = Target{&component, nullptr};
  for (auto& effect : component.effects_) register_effect(*effect);
}

// Goes through the children first, then cancels this component's tasks and erases its ids. Ids
// still waiting in the dirty or effect queues then fail their lookup and are skipped. The
// component itself is destroyed by its owner afterwards.
void Renderer::unmount(Component& component) {
  for (auto& child : component.children_) {
    if (child.component) unmount(*child.component);
  }
  component.children_.clear();
  component.tasks_.cancel();
  for (auto& effect : component.effects_) targets_.erase(effect->id);
  targets_.erase(component.id_);
  component.renderer_ = nullptr;
}

// The frame lets the constructor see its parent and lasts only for that call. When construction
// throws, the place stays empty, and the parent's next render tries again because `reconcile`
// finds no instance to keep.
std::unique_ptr<Component> Renderer::create(Component& parent, const Slot& slot) {
  std::unique_ptr<Component> component;
  try {
    detail::MountFrame frame(&parent);
    component = slot.make();
  } catch (...) {
    log_current_exception("Creating a component");
    return nullptr;
  }
  adopt(*component, &parent);
  return component;
}

void Renderer::render(Component& component) {
  // Cleared before rendering, so a signal written meanwhile marks the component again. A render
  // that throws is thus not repeated until something marks it.
  component.dirty_ = false;
  ++render_count_;
  const detail::Tracking tracking{&weak_core_, core_.get(), component.id_};
  Node output;
  try {
    // The scope closes before `reconcile`, so signals read by the children's renders are not
    // counted as this component's.
    detail::TrackingScope scope(&tracking);
    output = component.render();
  } catch (...) {
    log_current_exception("A render");
    return;  // the last good tree stays
  }
  component.output_ = std::move(output);
  reconcile(component);
}

// Matches the child places of the new output with the mounted children. An instance is kept when
// both path and type agree: a child that moves from ".0" to ".1" is a new instance with fresh
// state.
void Renderer::reconcile(Component& component) {
  std::vector<std::pair<std::string, const NodeData*>> slots;
  collect_slots(component.output_, "", slots);
  std::vector<Component::Child> old = std::move(component.children_);
  std::vector<Component::Child> next(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& [key, data] = slots[i];
    auto same = std::find_if(old.begin(), old.end(), [&](const Component::Child& c) {
      // The null test passes over entries that an earlier slot has claimed as well as those that
      // failed to be created.
      return c.component && c.key == key && c.type == data->slot->type;
    });
    next[i].key = key;
    next[i].type = data->slot->type;
    if (same != old.end()) next[i].component = std::move(same->component);
  }
  // What still holds a component was claimed by no slot. These go before any new child is
  // constructed.
  for (auto& gone : old) {
    if (gone.component) unmount(*gone.component);
  }
  old.clear();
  component.children_ = std::move(next);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    auto& entry = component.children_[i];
    const Slot& slot = *slots[i].second->slot;
    if (!entry.component) {
      entry.component = create(component, slot);
      // Each render brings new slots, so the instance is recorded every time; without it the diff
      // would find nothing to show in this place.
      slot.instance = entry.component.get();
      if (entry.component) render(*entry.component);
      continue;
    }
    slot.instance = entry.component.get();
    bool changed = false;
    try {
      // If handing over the props throws, `changed` stays false and the child renders only if it
      // was dirty already.
      changed = slot.update && slot.update(*entry.component);
    } catch (...) {
      log_current_exception("Passing props");
    }
    if (changed || entry.component->dirty_) render(*entry.component);
  }
}

void Renderer::flush() {
  if (idle_source_ != 0) {
    g_source_remove(idle_source_);
    idle_source_ = 0;
  }
  if (!root_ || !ready_) return;
  if (root_->dirty_) render(*root_);
  // Sorting the pairs puts smaller depths first. If a parent at depth 1 and its child at depth 2
  // are both dirty, the parent goes first and `reconcile` renders the child on the way, so the
  // loop finds the child clean.
  std::vector<std::pair<int, std::uint64_t>> marked;
  for (std::uint64_t id : dirty_) {
    auto it = targets_.find(id);
    if (it != targets_.end() && it->second.component)
      marked.emplace_back(it->second.component->depth_, id);
  }
  // Emptied before the loop, so marks made while it renders are kept for the next flush.
  dirty_.clear();
  std::sort(marked.begin(), marked.end());
  for (const auto& [depth, id] : marked) {
    // A parent rendered before may have rendered or removed it already.
    auto it = targets_.find(id);
    if (it != targets_.end() && it->second.component->dirty_) render(*it->second.component);
  }
  diff_root();
  // After the diff, so that scripts run by an effect find the page already sent this render's
  // changes.
  run_effects();
}

void Renderer::diff_root() {
  if (page_ == nullptr) return;
  if (resend_) {
    // With an empty mirror the diff creates everything anew. The id counter is not set back, so a
    // late event from the old page cannot hit a new element.
    dom_root_.children.clear();
    dom_index_.clear();
    unsent_queue_.clear();
    resend_ = false;
  }
  MutationWriter out;
  Differ differ(*this, out);
  differ.children_of(dom_root_, false, root_->output_);
  // While a share is unconfirmed, further list items wait in the queue; other changes still go out
  // at once.
  if (awaited_batch_ == 0) send_unsent(differ, out);
  send(out);
}

void Renderer::send(MutationWriter& out) {
  if (out.empty()) return;
  ++batch_count_;
  page_->apply_mutations(out.take());
}

// All waiting lists share one budget. With a budget of 100, a list owing 70 and another owing 50,
// the first goes out whole and the second sends 30, staying at the front with 20 left. Lists
// nested in the created items join the queue at its end.
void Renderer::send_unsent(Differ& differ, MutationWriter& out) {
  std::size_t budget = LIST_ITEMS_PER_BATCH;
  bool sent = false;
  while (budget > 0 && !unsent_queue_.empty()) {
    auto it = dom_index_.find(unsent_queue_.front());
    if (it == dom_index_.end()) {  // removed since
      unsent_queue_.pop_front();
      continue;
    }
    DomNode& d = *it->second;
    const std::size_t count = differ.send_unsent(d, budget);
    sent = sent || count > 0;
    budget -= count;
    if (d.unsent.list == nullptr) unsent_queue_.pop_front();
  }
  if (!sent) return;
  awaited_batch_ = ++last_awaited_;
  // Zero stands for no batch awaited, so a counter that wraps round to 0 is stepped on to 1.
  if (awaited_batch_ == 0) awaited_batch_ = ++last_awaited_;
  out.confirm(awaited_batch_);
}

// Sends the next share, which asks for its own confirmation, until the queue runs dry. A number
// other than the awaited one is ignored, so a stale or repeated confirmation does not send a share
// early.
void Renderer::on_applied(std::uint32_t batch) {
  if (batch != awaited_batch_ || awaited_batch_ == 0) return;
  awaited_batch_ = 0;
  // After a reload the mirror is out of date until the next flush, which sends the lists itself.
  if (page_ == nullptr || !ready_ || resend_) return;
  MutationWriter out;
  Differ differ(*this, out);
  send_unsent(differ, out);
  send(out);
}

void Renderer::run_effects() {
  std::vector<std::uint64_t> due;
  // Taking the queue first leaves effects marked during this pass for the next flush, so an effect
  // that writes a signal it reads does not loop here.
  due.swap(pending_effects_);
  for (std::uint64_t id : due) {
    auto it = targets_.find(id);
    if (it == targets_.end() || it->second.effect == nullptr) continue;
    Component::Effect& effect = *it->second.effect;
    if (!effect.pending) continue;
    effect.pending = false;
    // Reads are recorded under the effect's own id, so a later write runs the effect again without
    // rendering its component.
    const detail::Tracking tracking{&weak_core_, core_.get(), id};
    try {
      detail::TrackingScope scope(&tracking);
      effect.body();
    } catch (...) {
      log_current_exception("An effect");
    }
  }
}

void Renderer::run_js(std::string code) {
  // Code that arrives before the page is ready is dropped, not kept for later.
  if (page_ != nullptr && ready_) page_->run_js(std::move(code));
}

// Counts the component's own tasks and those of its whole subtree, skipping places whose component
// could not be created.
std::size_t Renderer::count_tasks(const Component& component) const {
  std::size_t count = component.running_tasks();
  for (const auto& child : component.children_) {
    if (child.component) count += count_tasks(*child.component);
  }
  return count;
}

std::size_t Renderer::running_tasks() const {
  return root_ ? count_tasks(*root_) : 0;
}

}  // namespace qf::webui
