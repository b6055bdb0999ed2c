#pragma once
// The element tree a component's render() returns. Built with a small fluent builder:
//
//   el("div").cls("card")(
//       el("h2")("1. Build Config"),
//       el("input").cls("text-input").value(name).on_input([=](const Event& e) { ... }),
//       when(show, [&] { return el("p")("shown"); }),
//       each(items, [](const std::string& item) { return el("li")(item); }))
//
// Strings placed as children are always text nodes: nothing is parsed as markup. Attributes are
// set as DOM attributes; `value`, `checked`, `disabled` and `selected` are DOM properties, set
// after the element's children so a select finds its options. A built node is immutable and may be
// shared.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qf::webui {

class Component;

// What the page reports with an event: the element's value and checked state at that moment.
// For a checkbox or radio button, `value` is "true" or "false" after its state.
struct Event {
  std::string value;
  bool checked = false;
};

using Handler = std::function<void(const Event&)>;
using PropValue = std::variant<bool, std::string>;

struct NodeData;

// A shared, immutable piece of the tree; an empty Node renders nothing.
class Node {
 public:
  Node() = default;
  Node(std::shared_ptr<const NodeData> data) : data_(std::move(data)) {}  // NOLINT
  Node(const class El& element);                                          // NOLINT

  explicit operator bool() const { return data_ != nullptr; }
  const NodeData* get() const { return data_.get(); }
  const NodeData& operator*() const { return *data_; }
  const NodeData* operator->() const { return data_.get(); }
  bool operator==(const Node& other) const = default;

 private:
  std::shared_ptr<const NodeData> data_;
};

// A child component's place in the tree; the renderer mounts, updates and unmounts the instance.
struct Slot {
  const void* type = nullptr;  // one tag per component type
  std::function<std::unique_ptr<Component>()> make;
  // Hands new props to the mounted instance; true when it must render again. Empty: never.
  std::function<bool(Component&)> update;
  mutable Component* instance = nullptr;
};

struct NodeData {
  enum class Kind : std::uint8_t { Element, Text, Fragment, Slot, List };

  Kind kind = Kind::Element;
  bool has_slots = false;  // a child component somewhere below
  std::string tag;         // element name
  std::string text;        // text node content
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::pair<std::string, PropValue>> props;
  std::vector<std::pair<std::string, Handler>> handlers;
  std::vector<Node> children;
  std::unique_ptr<webui::Slot> slot;  // Kind::Slot only
  // Kind::List only: the first list_size items of an append-only list (see AppendList).
  std::shared_ptr<const std::vector<Node>> list;
  std::size_t list_size = 0;

  void add_child(Node child);
};

class El {
 public:
  explicit El(std::string_view tag);

  // Adds to the class attribute, blank-separated.
  El& cls(std::string_view name);
  El& attr(std::string_view name, std::string value);
  El& id(std::string value) { return attr("id", std::move(value)); }
  El& prop(std::string_view name, PropValue value);
  El& value(std::string value) { return prop("value", std::move(value)); }
  El& checked(bool on) { return prop("checked", on); }
  El& disabled(bool on) { return prop("disabled", on); }
  El& selected(bool on) { return prop("selected", on); }

  El& on(std::string_view event, Handler handler);
  // This element's events of that kind end here: they do not bubble on to listening ancestors
  // (a remove button inside a clickable tab, say).
  El& stop_propagation(std::string_view event) { return attr("data-qf-stop", std::string(event)); }
  // Handlers take the Event or nothing.
  template <class F>
  El& on_click(F handler) {
    return on("click", adapt(std::move(handler)));
  }
  template <class F>
  El& on_input(F handler) {
    return on("input", adapt(std::move(handler)));
  }
  template <class F>
  El& on_change(F handler) {
    return on("change", adapt(std::move(handler)));
  }

  // Appends children: nodes, builders, text, or a vector of nodes (placed as a group).
  template <class... C>
  El& operator()(C&&... children) {
    data_->children.reserve(data_->children.size() + sizeof...(C));
    (add(std::forward<C>(children)), ...);
    return *this;
  }

  Node node() const { return Node(std::shared_ptr<const NodeData>(data_)); }

 private:
  template <class F>
  static Handler adapt(F handler) {
    if constexpr (std::is_invocable_v<F&, const Event&>) {
      return Handler(std::move(handler));
    } else {
      return [handler = std::move(handler)](const Event&) mutable { handler(); };
    }
  }
  void add(Node child) { data_->add_child(std::move(child)); }
  void add(const El& child) { data_->add_child(child.node()); }
  void add(std::string_view text);
  void add(const char* text) { add(std::string_view(text)); }
  void add(const std::string& text) { add(std::string_view(text)); }
  void add(std::vector<Node> group);

  std::shared_ptr<NodeData> data_;
};

inline Node::Node(const El& element) : Node(element.node()) {}

inline El el(std::string_view tag) {
  return El(tag);
}
Node text(std::string content);
Node fragment(std::vector<Node> children);
inline Node to_node(Node node) {
  return node;
}
inline Node to_node(const El& element) {
  return element.node();
}
inline Node to_node(std::string_view content) {
  return text(std::string(content));
}
inline Node to_node(const char* content) {
  return text(content);
}
inline Node to_node(const std::string& content) {
  return text(content);
}
inline Node to_node(std::vector<Node> group) {
  return fragment(std::move(group));
}

// A group of children without an element around them.
template <class... C>
Node fragment_of(C&&... children) {
  std::vector<Node> nodes;
  (nodes.push_back(to_node(std::forward<C>(children))), ...);
  return fragment(std::move(nodes));
}
inline Node none() {
  return {};
}

// `make()` only when `condition` holds.
template <class F>
Node when(bool condition, F&& make) {
  return condition ? Node(std::forward<F>(make)()) : Node();
}

// Children that only ever grow at their end (the lines of a log, say), kept by the component that
// shows them from one render to the next. When an element's only child is the list's node(), a
// render after appends sends just the new items to the page: the ones already shown are not
// built, compared or sent again, so showing a long list costs in proportion to what was added.
// Items already appended never change; clear() starts a new list, which the next render shows in
// a fresh element, as it does when the element takes other children (the page keeps the items
// of such a list in wrappers of its own, so its element is never reused for anything else).
class AppendList {
 public:
  AppendList();

  // A fragment adds its items. Items hold no child components.
  void append(Node item);
  template <class R, class F>
  void append_each(const R& items, F&& make) {
    for (const auto& item : items) append(Node(make(item)));
  }
  void clear();
  std::size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }

  // The list as it stands; later appends do not change a node already taken.
  Node node() const;

 private:
  std::shared_ptr<std::vector<Node>> items_;
};

// One node per item, as a group.
template <class R, class F>
Node each(const R& items, F&& make) {
  std::vector<Node> nodes;
  if constexpr (std::ranges::sized_range<const R>) nodes.reserve(std::ranges::size(items));
  for (const auto& item : items) nodes.push_back(Node(make(item)));
  return fragment(std::move(nodes));
}

// The same with the item's position, counting from 0.
template <class R, class F>
Node each_indexed(const R& items, F&& make) {
  std::vector<Node> nodes;
  if constexpr (std::ranges::sized_range<const R>) nodes.reserve(std::ranges::size(items));
  std::size_t index = 0;
  for (const auto& item : items) nodes.push_back(Node(make(index++, item)));
  return fragment(std::move(nodes));
}

}  // namespace qf::webui
