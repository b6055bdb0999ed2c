/*
 * Lets tests drive components against an in-memory page instead of a browser. FakePage applies
 * each JSON mutation batch to a tree of PageNodes and records the operations it had to refuse; a
 * small CSS-like selector parser searches that tree. Harness connects the page to a real Renderer
 * through a host component and turns user actions into the messages a page would post. Those
 * actions end in flush(), which runs pending main-loop work and throws if an operation was
 * refused. A PageNode pointer is valid until its node is removed, so look elements up again after
 * an action.
 */
#include "platform/webui/testing.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "platform/async/pool.h"
#include "platform/webui/mutations.h"

namespace qf::webui::testing {

// ---- the fake page's nodes ----

std::optional<std::string> PageNode::attr(std::string_view name) const {
  for (const auto& [key, value] : attrs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Compares whole words: with the class "row selected", "row" matches and "sel" does not.
bool PageNode::has_class(std::string_view name) const {
  const auto classes = attr("class");
  if (!classes) return false;
  std::string_view rest = *classes;
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // The last word has no blank after it, so find() gives npos and min() cuts that to the length
    // of what is left.
    const auto end = std::min(rest.find(' '), rest.size());
    if (rest.substr(0, end) == name) return true;
    rest.remove_prefix(end);
  }
  return false;
}

bool PageNode::listens(std::string_view event) const {
  return std::find(listeners.begin(), listeners.end(), event) != listeners.end();
}

// Joins the text of all descendants in document order, with nothing added between elements.
std::string PageNode::text() const {
  if (is_text) return data;
  std::string out;
  for (const PageNode* child : children) out += child->text();
  return out;
}

// A property wins over the attribute, as for a browser input, where the attribute is just the
// initial value. A property that is not a string reads as empty.
std::string PageNode::value() const {
  auto it = props.find("value");
  if (it == props.end()) return attr("value").value_or("");
  const auto* text = std::get_if<std::string>(&it->second);
  return text != nullptr ? *text : std::string();
}

// Without a property, the presence of the attribute decides, whatever its value: even checked=""
// counts as on.
bool PageNode::checked() const {
  auto it = props.find("checked");
  if (it == props.end()) return attr("checked").has_value();
  const bool* on = std::get_if<bool>(&it->second);
  return on != nullptr && *on;
}

bool PageNode::disabled() const {
  auto it = props.find("disabled");
  if (it == props.end()) return attr("disabled").has_value();
  const bool* on = std::get_if<bool>(&it->second);
  return on != nullptr && *on;
}

std::vector<const PageNode*> PageNode::elements() const {
  std::vector<const PageNode*> out;
  for (const PageNode* child : children) {
    if (!child->is_text) out.push_back(child);
  }
  return out;
}

namespace {

// Quotes are escaped just inside attributes, where they would end the value: a<"b" becomes
// a&lt;"b" as text but a&lt;&quot;b&quot; in an attribute.
std::string escape_markup(std::string_view text, bool in_attribute) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += in_attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool is_void_element(std::string_view tag) {
  static constexpr std::string_view VOID[] = {"input", "img", "br", "hr", "link", "meta"};
  return std::find(std::begin(VOID), std::end(VOID), tag) != std::end(VOID);
}

}  // namespace

// Serializes attributes but not properties, so a value typed through input() does not show here;
// use value() or checked() for that.
std::string PageNode::html() const {
  if (is_text) return escape_markup(data, false);
  std::string out = "<" + tag;
  for (const auto& [key, value] : attrs)
    out += fmt::format(" {}=\"{}\"", key, escape_markup(value, true));
  out += '>';
  if (is_void_element(tag) && children.empty()) return out;
  for (const PageNode* child : children) out += child->html();
  return out + "</" + tag + ">";
}

// ---- the fake page ----

FakePage::FakePage() {
  // The root is entered as node 0 from the start, so the first batch can append to it without
  // creating it. The map owns the nodes; parent and children are plain pointers into it.
  auto root = std::make_unique<PageNode>();
  root->tag = "div";
  root->attrs.emplace_back("id", "main");
  root_ = root.get();
  nodes_[0] = std::move(root);
}

FakePage::~FakePage() {
  // The idle callback holds a plain pointer to this page, so it must not outlive it.
  if (confirm_source_ != 0) g_source_remove(confirm_source_);
}

void FakePage::clear() {
  confirmations_.clear();  // a fresh page confirms nothing it was sent before
  for (PageNode* child : root_->children) child->parent = nullptr;
  // The root's child pointers go before the nodes they point to are freed below. The root itself
  // stays, as the renderer expects an empty root after a reload. A confirmation callback that is
  // already scheduled finds an empty list and posts nothing.
  root_->children.clear();
  std::erase_if(nodes_, [](const auto& entry) { return entry.first != 0; });
}

PageNode* FakePage::node(std::uint32_t id) {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

void FakePage::apply_mutations(std::string batch_json) {
  // Recorded before parsing, so batches() also shows a batch that could not be read.
  batches_.push_back(batch_json);
  const auto batch = nlohmann::json::parse(batch_json, nullptr, false);
  if (batch.is_discarded() || !batch.is_array()) {
    errors_.push_back("a batch that is not a JSON array: " + batch_json);
    return;
  }
  for (const auto& op : batch) {
    // A refused operation is noted and the rest of the batch still runs. The error surfaces later,
    // when check_page() throws the first one; the ones after it are often just its consequences.
    try {
      apply(op);
    } catch (const std::exception& e) {
      errors_.push_back(fmt::format("{}: {}", op.dump(), e.what()));
    }
  }
}

void FakePage::hold_confirmations(bool hold) {
  hold_confirmations_ = hold;
  schedule_confirmations();
}

// Confirms from an idle callback rather than inside apply_mutations(), so the renderer is not
// called back while it is still sending. One source serves all waiting batches.
void FakePage::schedule_confirmations() {
  if (hold_confirmations_ || confirmations_.empty() || confirm_source_ != 0) return;
  confirm_source_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* page = static_cast<FakePage*>(self);
        // Cleared before posting, because the renderer may answer a confirmation with a new batch
        // whose own confirmation has to schedule a fresh source.
        page->confirm_source_ = 0;
        // The hold may have begun after this was scheduled. The batches stay in the list, and
        // hold_confirmations(false) schedules them again.
        if (page->hold_confirmations_) return G_SOURCE_REMOVE;
        // The list is swapped out first, so a confirmation added while posting goes into the next
        // round instead of changing the vector being walked.
        for (const std::uint32_t batch : std::exchange(page->confirmations_, {})) {
          if (page->post_) page->post_(fmt::format(R"({{"type":"applied","batch":{}}})", batch));
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void FakePage::detach(PageNode& node) {
  if (node.parent == nullptr) return;
  auto& siblings = node.parent->children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), &node));
  node.parent = nullptr;
}

void FakePage::drop(PageNode& node) {
  // Like the interpreter, which forgets the ids of a removed subtree.
  for (PageNode* child : node.children) drop(*child);
  // Comes after the recursion because it frees the node itself. The caller must already have
  // unlinked the node from its parent, whose child list is not touched here.
  nodes_.erase(node.id);
}

// An operation is an array of name, id and arguments: ["append",0,3] puts node 3 last in the root.
// Whatever does not fit the tree or has the wrong JSON type throws, and apply_mutations() records
// it, so a wrong diff fails a test instead of passing unnoticed.
void FakePage::apply(const nlohmann::json& op) {
  const std::string name = op.at(0).get<std::string>();
  const auto id = op.at(1).get<std::uint32_t>();
  auto need = [&](std::uint32_t which) -> PageNode& {
    PageNode* found = node(which);
    if (found == nullptr) throw std::runtime_error(fmt::format("no node {}", which));
    return *found;
  };
  auto create = [&](bool text) -> PageNode& {
    // Ids of dropped nodes are free again, but a live id must not be taken twice: overwriting the
    // entry would free a node that its parent may still point to.
    if (nodes_.contains(id)) throw std::runtime_error("id already in use");
    auto created = std::make_unique<PageNode>();
    created->id = id;
    created->is_text = text;
    PageNode& ref = *created;
    nodes_[id] = std::move(created);
    return ref;
  };
  if (name == "el" || name == "svg") {
    PageNode& created = create(false);
    created.tag = op.at(2).get<std::string>();
    created.svg = name == "svg";
  } else if (name == "text") {
    create(true).data = op.at(2).get<std::string>();
  } else if (name == "settext") {
    need(id).data = op.at(2).get<std::string>();
  } else if (name == "attr") {
    PageNode& target = need(id);
    const auto key = op.at(2).get<std::string>();
    auto value = op.at(3).get<std::string>();
    auto it = std::find_if(target.attrs.begin(), target.attrs.end(),
                           [&](const auto& a) { return a.first == key; });
    // An existing attribute keeps its place in the order, so html() does not change merely because
    // a value was set again.
    if (it != target.attrs.end()) {
      it->second = std::move(value);
    } else {
      target.attrs.emplace_back(key, std::move(value));
    }
  } else if (name == "rmattr") {
    auto& attrs = need(id).attrs;
    const auto key = op.at(2).get<std::string>();
    std::erase_if(attrs, [&](const auto& a) { return a.first == key; });
  } else if (name == "prop") {
    const auto& value = op.at(3);
    need(id).props[op.at(2).get<std::string>()] =
        value.is_boolean() ? PropValue(value.get<bool>()) : PropValue(value.get<std::string>());
  } else if (name == "append" || name == "appendall") {
    PageNode& parent = need(id);
    std::vector<std::uint32_t> ids;
    if (name == "append") {
      ids.push_back(op.at(2).get<std::uint32_t>());
    } else {
      ids = op.at(2).get<std::vector<std::uint32_t>>();
    }
    for (const std::uint32_t which : ids) {
      PageNode& child = need(which);
      // A placed node is refused rather than moved, as it would otherwise stand in two child
      // lists. In an appendall of [5,6] where 6 is already placed, 5 stays appended and the
      // operation is reported as failed.
      if (child.parent != nullptr) throw std::runtime_error("appending a node that is placed");
      child.parent = &parent;
      parent.children.push_back(&child);
    }
  } else if (name == "replace") {
    PageNode& old = need(id);
    PageNode& fresh = need(op.at(2).get<std::uint32_t>());
    // Requiring a parent rules out the root as well as nodes that were never appended.
    if (old.parent == nullptr || fresh.parent != nullptr)
      throw std::runtime_error("replace needs a placed node and a new one");
    auto& siblings = old.parent->children;
    *std::find(siblings.begin(), siblings.end(), &old) = &fresh;
    fresh.parent = old.parent;
    // The new node already holds the old one's position in the child list, so the old subtree can
    // be freed without detach().
    old.parent = nullptr;
    drop(old);
  } else if (name == "remove") {
    PageNode& gone = need(id);
    if (gone.parent == nullptr) throw std::runtime_error("removing a node that is not placed");
    detach(gone);
    drop(gone);
  } else if (name == "listen") {
    PageNode& target = need(id);
    auto event = op.at(2).get<std::string>();
    // A second registration means the renderer lost track of its listeners; in contrast, unlisten
    // and rmattr accept a name that is not there.
    if (target.listens(event)) throw std::runtime_error("listening twice");
    target.listeners.push_back(std::move(event));
  } else if (name == "unlisten") {
    std::erase(need(id).listeners, op.at(2).get<std::string>());
  } else if (name == "confirm") {
    // Here the second element is the number of the batch to confirm, not a node id.
    confirmations_.push_back(id);
    schedule_confirmations();
  } else {
    throw std::runtime_error("unknown operation");
  }
}

// ---- selectors ----

namespace {

// One blank-free part of a selector, such as li.done[title]. Every condition given must hold; an
// attribute without a value just has to be present.
struct Compound {
  std::string tag;  // empty or "*": any
  std::string id;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::optional<std::string>>> attrs;

  bool matches(const PageNode& n) const {
    if (n.is_text) return false;
    if (!tag.empty() && tag != "*" && tag != n.tag) return false;
    if (!id.empty() && n.attr("id") != id) return false;
    for (const auto& c : classes) {
      if (!n.has_class(c)) return false;
    }
    for (const auto& [key, value] : attrs) {
      const auto actual = n.attr(key);
      if (!actual || (value && *actual != *value)) return false;
    }
    return true;
  }
};

std::string_view take_name(std::string_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '.' && rest[end] != '#' && rest[end] != '[') ++end;
  auto name = rest.substr(0, end);
  rest.remove_prefix(end);
  return name;
}

// Reads input.wide[type="text"] as the tag input, the class wide and the attribute type with the
// value text, its quotes removed. The full selector is passed along for the error message.
Compound parse_compound(std::string_view text, std::string_view whole) {
  Compound c;
  c.tag = take_name(text);
  while (!text.empty()) {
    const char kind = text.front();
    text.remove_prefix(1);
    if (kind == '.') {
      c.classes.emplace_back(take_name(text));
    } else if (kind == '#') {
      c.id = take_name(text);
    } else {
      // An attribute runs to the closing bracket instead of going through take_name(), so its
      // value may contain dots and hash signs.
      const auto close = text.find(']');
      if (close == std::string_view::npos)
        throw std::invalid_argument(fmt::format("unclosed [ in selector {}", whole));
      std::string_view inside = text.substr(0, close);
      text.remove_prefix(close + 1);
      const auto eq = inside.find('=');
      if (eq == std::string_view::npos) {
        c.attrs.emplace_back(std::string(inside), std::nullopt);
        continue;
      }
      std::string_view value = inside.substr(eq + 1);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
        value = value.substr(1, value.size() - 2);
      }
      c.attrs.emplace_back(std::string(inside.substr(0, eq)), std::string(value));
    }
  }
  return c;
}

// Splits on blanks outside [...], so attribute values may hold blanks.
std::vector<Compound> parse_selector(std::string_view selector) {
  std::vector<Compound> parts;
  std::size_t start = 0;
  int depth = 0;
  // Runs one step past the end, so the last part is closed by the same branch as the others. In
  // .list li[title="a b"] the blank at index 5 splits, while the one inside the brackets has depth
  // 1 and does not.
  for (std::size_t i = 0; i <= selector.size(); ++i) {
    const bool end = i == selector.size();
    if (!end && selector[i] == '[') ++depth;
    if (!end && selector[i] == ']') --depth;
    if (end || (selector[i] == ' ' && depth == 0)) {
      // The check skips the empty pieces that leading, trailing or repeated blanks leave.
      if (i > start) parts.push_back(parse_compound(selector.substr(start, i - start), selector));
      start = i + 1;
    }
  }
  if (parts.empty()) throw std::invalid_argument("empty selector");
  return parts;
}

// Tests the last part on the node itself, then walks up and uses each ancestor for at most one
// earlier part. Taking the nearest match leaves the most ancestors for the remaining parts, so no
// backtracking is needed. The walk stops below the page's root, which therefore never counts as an
// ancestor.
bool matches(const std::vector<Compound>& parts, const PageNode& n, const PageNode& root) {
  if (!parts.back().matches(n)) return false;
  std::size_t i = parts.size() - 1;
  for (const PageNode* up = n.parent; i > 0 && up != nullptr && up != &root; up = up->parent) {
    if (parts[i - 1].matches(*up)) --i;
  }
  return i == 0;
}

// Visits parents before their children, so results are in document order and try_find() returns
// the first match in the page.
void collect(const std::vector<Compound>& parts, const PageNode& n, const PageNode& root,
             std::vector<const PageNode*>& out) {
  for (const PageNode* child : n.children) {
    if (matches(parts, *child, root)) out.push_back(child);
    collect(parts, *child, root, out);
  }
}

bool contains(const PageNode& outer, const PageNode& inner) {
  for (const PageNode* n = inner.parent; n != nullptr; n = n->parent) {
    if (n == &outer) return true;
  }
  return false;
}

}  // namespace

// ---- the harness ----

class Harness::Host : public Component {
 public:
  Node render() override {
    // The value is not used; reading it subscribes the host, so that bumping the version renders
    // it again. A change to slot_ alone would go unnoticed.
    version_.read();
    return slot_;
  }

  void show(std::unique_ptr<Component> component) {
    pending_ = std::move(component);
    // A fresh address as the type tag sets this mount apart from the one before, even when both
    // components have the same class.
    tags_.push_back(std::make_unique<char>());
    // The maker gives the component away, so it can deliver it just once per show().
    slot_ = slot_node([this] { return std::move(pending_); }, {});
    version_.update([](int& v) { ++v; });
  }
  void change_props(std::function<bool(Component&)> change) {
    if (!slot_) return;
    // Keeps the tag of the last show(), so the slot still stands for the same mount. Nothing new
    // has to be made, hence the empty maker.
    slot_ = slot_node({}, std::move(change));
    version_.update([](int& v) { ++v; });
  }
  void clear() {
    slot_ = Node();
    version_.update([](int& v) { ++v; });
  }

 private:
  Node slot_node(std::function<std::unique_ptr<Component>()> make,
                 std::function<bool(Component&)> update) {
    return child_slot(tags_.back().get(), std::move(make), std::move(update));
  }

  Signal<int> version_{0};
  Node slot_;
  std::unique_ptr<Component> pending_;
  std::vector<std::unique_ptr<char>> tags_;  // one type tag per mount, never reused
};

Harness::Harness() {
  auto host = std::make_unique<Host>();
  host_ = host.get();
  renderer_.set_root(std::move(host));
  renderer_.attach(page_);
  page_.on_post([this](std::string_view message) { renderer_.on_message(message); });
  // Plays the page's first message, without which the renderer would not render. The root is set
  // and the page attached by then, so the flush below sends the initial tree.
  renderer_.on_message(R"({"type":"ready"})");
  flush();
}

Harness::~Harness() = default;

Harness::Host& Harness::host() {
  return static_cast<Host&>(*host_);
}

Component& Harness::mount(std::unique_ptr<Component> component) {
  // Taken before the move: ownership passes to the host and then to the renderer, but the object
  // stays where it is. The reference is good until the component is unmounted.
  Component& mounted = *component;
  host().show(std::move(component));
  flush();
  return mounted;
}

void Harness::update_props(const std::function<bool(Component&)>& change) {
  host().change_props(change);
  flush();
}

void Harness::unmount() {
  host().clear();
  flush();
}

const PageNode* Harness::try_find(std::string_view selector) const {
  auto all = find_all(selector);
  return all.empty() ? nullptr : all.front();
}

const PageNode& Harness::find(std::string_view selector) const {
  if (const PageNode* found = try_find(selector)) return *found;
  throw std::runtime_error(fmt::format("nothing matches \"{}\" in:\n{}", selector, html()));
}

std::vector<const PageNode*> Harness::find_all(std::string_view selector) const {
  const auto parts = parse_selector(selector);
  std::vector<const PageNode*> out;
  collect(parts, page_.root(), page_.root(), out);
  return out;
}

// Wants the exact text and returns the innermost match. For an li that holds just a span with
// "Save", both have that text, and the span is returned. Among several innermost matches the first
// in the document wins.
const PageNode& Harness::find_text(std::string_view text, std::string_view selector) const {
  std::vector<const PageNode*> hits;
  for (const PageNode* n : find_all(selector)) {
    if (n->text() == text) hits.push_back(n);
  }
  for (const PageNode* n : hits) {
    const bool innermost = std::none_of(hits.begin(), hits.end(), [&](const PageNode* other) {
      return other != n && contains(*n, *other);
    });
    if (innermost) return *n;
  }
  throw std::runtime_error(
      fmt::format("no \"{}\" element with the text \"{}\" in:\n{}", selector, text, html()));
}

std::string Harness::html() const {
  std::string out;
  for (const PageNode* child : page_.root().children) out += child->html();
  return out;
}

// Bubbles the event from the target up to the root, posting one message per listening ancestor
// with that ancestor's id. Signal writes in handlers do not render at once, so the nodes stay in
// place during the walk, and the changes arrive with the flush at the end.
void Harness::fire(const PageNode& target, std::string_view event, const std::string& value,
                   bool checked) {
  bool delivered = false;
  for (const PageNode* n = &target; n != nullptr && n != &page_.root(); n = n->parent) {
    if (!n->listens(event)) continue;
    std::string message = fmt::format(R"({{"type":"event","node":{},"event":)", n->id);
    append_json_string(message, event);
    message += ",\"value\":";
    append_json_string(message, value);
    message += checked ? ",\"checked\":true}" : ",\"checked\":false}";
    renderer_.on_message(message);
    delivered = true;
    if (n->attr("data-qf-stop") == event) break;  // as the page's interpreter stops it
  }
  if (!delivered) {
    // A click that nobody hears is an error, so a test cannot pass by acting on the wrong element.
    throw std::runtime_error(fmt::format("nothing listens for {} on {}", event, target.html()));
  }
  flush();
}

void Harness::click(const PageNode& target) {
  fire(target, "click", "", target.checked());
}

void Harness::input(const PageNode& target, std::string value) {
  // The page shows what the user typed before any handler runs, as in a browser, which lets a test
  // see whether the next render puts a controlled value back. The lookup by id gives a writable
  // node, as the target is const.
  page_.node(target.id)->props["value"] = value;
  fire(target, "input", value, target.checked());
}

void Harness::change(const PageNode& target, std::string value) {
  page_.node(target.id)->props["value"] = value;
  fire(target, "change", value, target.checked());
}

void Harness::check(const PageNode& target, bool checked) {
  page_.node(target.id)->props["checked"] = checked;
  fire(target, "change", checked ? "true" : "false", checked);
}

void Harness::post(std::string_view message) {
  renderer_.on_message(message);
  flush();
}

void Harness::reload_page() {
  // Has to come before the ready message: the renderer then sends the whole tree, which must not
  // meet ids from the old page.
  page_.clear();
  post(R"({"type":"ready"})");
}

void Harness::flush() {
  // Bounded, so a component that keeps marking itself shows up as a failure, not a hang.
  for (int i = 0; i < 100000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  check_page();
}

// Waits until no render is due and no component task runs, up to the limit. The flush comes before
// the timeout error, so a refused mutation is reported first.
void Harness::settle(std::chrono::milliseconds limit) {
  const bool settled = async::run_until(
      [&] { return !renderer_.flush_pending() && renderer_.running_tasks() == 0; }, limit);
  flush();
  if (!settled) {
    throw std::runtime_error(fmt::format("{} tasks still running after {} ms",
                                         renderer_.running_tasks(), limit.count()));
  }
}

// Returns false on a timeout instead of throwing, but the flush still throws if the page refused
// an operation.
bool Harness::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const bool ok = async::run_until(done, limit);
  flush();
  return ok;
}

nlohmann::json Harness::last_batch() const {
  // Gives JSON null before the first batch, which last_ops() turns into an empty list.
  if (page_.batches().empty()) return nullptr;
  return nlohmann::json::parse(page_.batches().back());
}

std::vector<std::string> Harness::last_ops() const {
  std::vector<std::string> ops;
  const auto batch = last_batch();
  if (!batch.is_array()) return ops;
  for (const auto& op : batch) ops.push_back(op.at(0).get<std::string>());
  return ops;
}

void Harness::check_page() const {
  // Recorded errors are not cleared here or by a reload, so after the first one each later flush
  // fails too.
  if (page_.errors().empty()) return;
  throw std::runtime_error("the page could not apply a mutation: " + page_.errors().front());
}

}  // namespace qf::webui::testing
