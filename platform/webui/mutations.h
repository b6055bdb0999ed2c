#pragma once
// One batch of DOM mutations as the page's interpreter (assets/interpreter.js) reads it: a JSON
// array of operations, each an array that starts with its name:
//   ["el", id, tag]          create an HTML element        ["svg", id, tag]  the same in SVG
//   ["text", id, text]       create a text node            ["settext", id, text]
//   ["attr", id, name, value]                              ["rmattr", id, name]
//   ["prop", id, name, value]   set a DOM property (string or boolean)
//   ["append", parent, child]   parent 0 is the root element
//   ["appendall", parent, [child, ...]]   the children at the end, in order, in one go
//   ["replace", old, new]       ["remove", id]
//   ["listen", id, event]       ["unlisten", id, event]
//   ["confirm", n]              once the batch is applied and the page has had a moment for its
//                               own work, post {"type":"applied","batch":n} (see page.h)

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/webui/element.h"

namespace qf::webui {

class MutationWriter {
 public:
  MutationWriter() { json_.reserve(256); }

  void create_element(std::uint32_t id, std::string_view tag, bool svg);
  void create_text(std::uint32_t id, std::string_view text);
  void set_text(std::uint32_t id, std::string_view text);
  void set_attr(std::uint32_t id, std::string_view name, std::string_view value);
  void remove_attr(std::uint32_t id, std::string_view name);
  void set_prop(std::uint32_t id, std::string_view name, const PropValue& value);
  void append(std::uint32_t parent, std::uint32_t child);
  void append_all(std::uint32_t parent, std::span<const std::uint32_t> children);
  void replace(std::uint32_t old_id, std::uint32_t new_id);
  void remove(std::uint32_t id);
  void listen(std::uint32_t id, std::string_view event);
  void unlisten(std::uint32_t id, std::string_view event);
  void confirm(std::uint32_t batch);

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  // The batch as JSON text; the writer starts over empty.
  std::string take();

 private:
  void begin(std::string_view op, std::uint32_t id);
  void number(std::uint32_t value);
  void string(std::string_view text);
  void end() { json_ += ']'; }

  std::string json_;
  std::size_t count_ = 0;
};

// Appends `text` to `out` as a JSON string; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace qf::webui
