#pragma once
// Mounting components without a window, for unit tests:
//
//   webui::testing::Harness h;
//   h.provide(settings);                 // shared context for what is mounted
//   h.provide_ref<Dialogs>(fake_dialogs);
//   auto& view = h.mount<ProjectView>(ProjectViewProps{path, [&] { backs++; }});
//   h.click(".btn-back");
//   h.input(h.find(".text-input"), "My App");
//   h.settle();                          // until no render is due and no task runs
//   EXPECT_EQ(h.find("h1").text(), "demo");
//
// The fake page applies every mutation batch to an in-memory DOM exactly as the page's interpreter
// would, and events go through the same message path as the real page's, so a test sees what the
// user would. Queries take simple CSS selectors: tag, #id, .class, [attr] and [attr="value"],
// combined ("button.btn.btn-primary") and separated by blanks for descendants (".card h2").

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/webui/component.h"
#include "platform/webui/page.h"
#include "platform/webui/renderer.h"

namespace qf::webui::testing {

// One node of the fake page.
struct PageNode {
  std::uint32_t id = 0;
  bool is_text = false;
  bool svg = false;
  std::string tag;   // elements
  std::string data;  // text nodes
  std::vector<std::pair<std::string, std::string>> attrs;
  std::map<std::string, PropValue> props;
  std::vector<std::string> listeners;
  std::vector<PageNode*> children;
  PageNode* parent = nullptr;

  std::optional<std::string> attr(std::string_view name) const;
  bool has_class(std::string_view name) const;
  bool listens(std::string_view event) const;
  // The text of all text nodes below, in order (the DOM's textContent).
  std::string text() const;
  // DOM properties as the page holds them now; a property never set reads as its default.
  std::string value() const;
  bool checked() const;
  bool disabled() const;
  // Child elements, without text nodes.
  std::vector<const PageNode*> elements() const;
  // Markup of this node and everything below (attributes only, not properties).
  std::string html() const;
};

class FakePage : public Page {
 public:
  FakePage();
  ~FakePage() override;
  FakePage(const FakePage&) = delete;
  FakePage& operator=(const FakePage&) = delete;
  // Where the page's own messages go (its confirmations of applied batches), as the interpreter
  // posts them: from the loop, once the batch is applied.
  void on_post(std::function<void(std::string_view)> post) { post_ = std::move(post); }
  // While held, the page confirms no batch (a page still busy); letting go confirms them.
  void hold_confirmations(bool hold);
  void apply_mutations(std::string batch_json) override;
  void run_js(std::string code) override { scripts_.push_back(std::move(code)); }

  const PageNode& root() const { return *root_; }
  // A fresh document: everything under the root is gone, as after a reload.
  void clear();
  PageNode* node(std::uint32_t id);
  const std::vector<std::string>& batches() const { return batches_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  // Mutations that did not fit the page (unknown ids, a node placed twice...): always a bug.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  void apply(const nlohmann::json& op);
  void detach(PageNode& node);
  void drop(PageNode& node);

  std::unordered_map<std::uint32_t, std::unique_ptr<PageNode>> nodes_;
  PageNode* root_;
  std::vector<std::string> batches_;
  std::vector<std::string> scripts_;
  std::vector<std::string> errors_;
  std::function<void(std::string_view)> post_;
  void schedule_confirmations();

  std::vector<std::uint32_t> confirmations_;
  unsigned confirm_source_ = 0;
  bool hold_confirmations_ = false;
};

class Harness {
 public:
  Harness();
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Shared context for the mounted component, as an ancestor would provide it.
  template <class T>
  void provide(T value) {
    host_->provide_context(std::move(value));
  }
  template <class T>
  void provide_ref(T& object) {
    host_->provide_context_ref(object);
  }

  // Constructs T(args...) below the harness (so it sees the provided context), shows it, and
  // renders; a second mount replaces the first component.
  template <class T, class... Args>
  T& mount(Args&&... args) {
    std::unique_ptr<T> component;
    {
      detail::MountFrame frame(host_);
      component = std::make_unique<T>(std::forward<Args>(args)...);
    }
    T& mounted = *component;
    mount(std::unique_ptr<Component>(std::move(component)));
    return mounted;
  }
  Component& mount(std::unique_ptr<Component> component);
  // Hands new props to the mounted component, as its parent's render would.
  template <class T>
  void set_props(typename T::Props props) {
    update_props([&](Component& c) { return static_cast<T&>(c).receive_props(std::move(props)); });
  }
  // Removes the mounted component, as a parent that stops showing it would.
  void unmount();

  // Queries; find() throws with the page's markup when nothing matches.
  const PageNode& find(std::string_view selector) const;
  const PageNode* try_find(std::string_view selector) const;
  std::vector<const PageNode*> find_all(std::string_view selector) const;
  std::size_t count(std::string_view selector) const { return find_all(selector).size(); }
  bool exists(std::string_view selector) const { return try_find(selector) != nullptr; }
  // The innermost element matching `selector` whose text() is exactly `text`.
  const PageNode& find_text(std::string_view text, std::string_view selector = "*") const;
  std::string html() const;

  // Events, delivered as the page delivers them (to the element and then, bubbling, to each
  // ancestor that listens); each is followed by flush(). Throws when nothing listens.
  void click(const PageNode& target);
  void click(std::string_view selector) { click(find(selector)); }
  // Types: the element's value becomes `value`, then an input event.
  void input(const PageNode& target, std::string value);
  void input(std::string_view selector, std::string value) { input(find(selector), value); }
  // A change event with that value (a select's choice, for instance).
  void change(const PageNode& target, std::string value);
  void change(std::string_view selector, std::string value) { change(find(selector), value); }
  // Ticks or clears a checkbox: checked follows, the value is "true" or "false", then a change.
  void check(const PageNode& target, bool checked);
  void check(std::string_view selector, bool checked) { check(find(selector), checked); }
  // Any message, exactly as the page would post it.
  void post(std::string_view message);
  // The page reloads: its DOM is empty and it reports ready again.
  void reload_page();

  // Runs what is ready now (renders due, results handed back, timers due) without waiting.
  void flush();
  // Runs the loop until no render is due and no task of the mounted components runs; throws when
  // that takes longer than `limit`.
  void settle(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Runs the loop until `done()` holds; false after `limit`.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

  // Components rendered so far (one per render of one component).
  std::uint64_t render_count() const { return renderer_.render_count(); }
  std::size_t running_tasks() const { return renderer_.running_tasks(); }
  const std::vector<std::string>& batches() const { return page_.batches(); }
  // The last mutation batch, parsed; null when none was sent.
  nlohmann::json last_batch() const;
  // The operation names of the last batch, in order ("el", "attr", "append"...).
  std::vector<std::string> last_ops() const;
  // Scripts the components ran with run_js, in order.
  const std::vector<std::string>& scripts() const { return page_.scripts(); }
  FakePage& page() { return page_; }
  Renderer& renderer() { return renderer_; }

 private:
  class Host;
  void update_props(const std::function<bool(Component&)>& change);
  void fire(const PageNode& target, std::string_view event, const std::string& value, bool checked);
  void check_page() const;

  Host& host();

  FakePage page_;
  Renderer renderer_;
  Component* host_;  // a Host
};

}  // namespace qf::webui::testing
