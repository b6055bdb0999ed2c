/*
 * Builds the node tree that render() returns. The builder's calls fill one shared NodeData, and a
 * child passes through add_child, which notes on the parent whether a component sits somewhere
 * below. Groups become fragments that keep empty children as placeholders, whereas an append-only
 * list flattens fragments, skips empty nodes and refuses components.
 */
#include "platform/webui/element.h"

#include <stdexcept>

namespace qf::webui {

void NodeData::add_child(Node child) {
  if (!child) {
    // Kept as a placeholder so the positions of the children after it stay put.
    children.push_back(std::move(child));
    return;
  }
  // The flag is copied upward once, at this moment, so a child must have its own children before
  // it is added to a parent.
  if (child->kind == Kind::Slot || child->has_slots) has_slots = true;
  children.push_back(std::move(child));
}

El::El(std::string_view tag) : data_(std::make_shared<NodeData>()) {
  data_->tag = tag;
}

El& El::cls(std::string_view name) {
  for (auto& [key, value] : data_->attrs) {
    if (key == "class") {
      // Names accumulate: cls("a").cls("b") gives "a b". A repeated name is kept twice.
      if (!value.empty()) value += ' ';
      value += name;
      return *this;
    }
  }
  if (data_->attrs.empty()) data_->attrs.reserve(2);
  data_->attrs.emplace_back("class", std::string(name));
  return *this;
}

El& El::attr(std::string_view name, std::string value) {
  for (auto& [key, old] : data_->attrs) {
    if (key == name) {
      old = std::move(value);
      return *this;
    }
  }
  if (data_->attrs.empty()) data_->attrs.reserve(2);
  data_->attrs.emplace_back(std::string(name), std::move(value));
  return *this;
}

El& El::prop(std::string_view name, PropValue value) {
  for (auto& [key, old] : data_->props) {
    if (key == name) {
      old = std::move(value);
      return *this;
    }
  }
  data_->props.emplace_back(std::string(name), std::move(value));
  return *this;
}

El& El::on(std::string_view event, Handler handler) {
  for (auto& [key, old] : data_->handlers) {
    if (key == event) {
      // One handler per event name: a second on() for the same event replaces the first.
      old = std::move(handler);
      return *this;
    }
  }
  data_->handlers.emplace_back(std::string(event), std::move(handler));
  return *this;
}

void El::add(std::string_view content) {
  data_->add_child(text(std::string(content)));
}

void El::add(std::vector<Node> group) {
  data_->add_child(fragment(std::move(group)));
}

Node text(std::string content) {
  auto data = std::make_shared<NodeData>();
  data->kind = NodeData::Kind::Text;
  data->text = std::move(content);
  return Node(std::move(data));
}

Node fragment(std::vector<Node> children) {
  auto data = std::make_shared<NodeData>();
  data->kind = NodeData::Kind::Fragment;
  data->children.reserve(children.size());
  // Going through add_child rather than moving the vector whole is what sets has_slots on the
  // group.
  for (auto& child : children) data->add_child(std::move(child));
  return Node(std::move(data));
}

AppendList::AppendList() : items_(std::make_shared<std::vector<Node>>()) {}

void AppendList::append(Node item) {
  if (!item) return;
  if (item->kind == NodeData::Kind::Fragment) {
    // Nested groups are unpacked recursively, so size() counts single items. If a later child
    // throws, those before it stay appended.
    for (const auto& child : item->children) append(child);
    return;
  }
  // The diff never looks inside items again, so a component in one would never be updated.
  if (item->kind == NodeData::Kind::Slot || item->has_slots)
    throw std::logic_error("an AppendList item holds a child component");
  items_->push_back(std::move(item));
}

void AppendList::clear() {
  // Nodes already taken keep the old items; the new list is told apart by its storage.
  items_ = std::make_shared<std::vector<Node>>();
}

Node AppendList::node() const {
  auto data = std::make_shared<NodeData>();
  data->kind = NodeData::Kind::List;
  data->list = items_;
  // The vector is shared and may still grow, so the count fixes what this node shows: taken at 3
  // items, it still covers 3 after two more appends, though the vector then holds 5.
  data->list_size = items_->size();
  return Node(std::move(data));
}

}  // namespace qf::webui
