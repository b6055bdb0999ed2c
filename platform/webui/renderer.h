#pragma once
// Keeps a component tree, its last rendered form and the page in step: renders the components that
// state changes marked (parents first, once per loop turn), diffs the new tree against what the
// page shows, position by position, sends the difference as one mutation batch, runs the effects
// that are due, and hands page events to the handler of the element they came from. The items of
// append-only lists go out a share at a time, as the page keeps up.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/webui/component.h"
#include "platform/webui/element.h"
#include "platform/webui/mutations.h"
#include "platform/webui/page.h"

namespace qf::webui {

class Renderer {
 public:
  // Items of append-only lists (a log's lines) go to the page at most this many per batch, and
  // the next share only once the page has confirmed the last one: a long log reaches the page in
  // steps it takes in a few milliseconds each, with the page free for input, timers and other
  // batches (a status line, say) in between, rather than in one batch that keeps the page busy
  // for seconds. Other changes never wait for the page.
  static constexpr std::size_t LIST_ITEMS_PER_BATCH = 500;

  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The root is rendered once a page is attached and has reported that it is ready.
  void set_root(std::unique_ptr<Component> root);
  Component* root() const { return root_.get(); }

  void attach(Page& page);
  // The page (re)loaded with an empty root: the next render sends the whole tree.
  void page_ready();
  // A message the page posted (see page.h); anything malformed is ignored.
  void on_message(std::string_view message);
  // Calls the handler for `event` of element `node`; false when there is none (any more).
  bool dispatch(std::uint32_t node, std::string_view event, const Event& data);

  // Renders what is marked, sends the mutations and runs due effects, now.
  void flush();
  bool flush_pending() const { return idle_source_ != 0; }

  void run_js(std::string code);

  // Tasks still running in all mounted components.
  std::size_t running_tasks() const;
  // Renders of single components so far.
  std::uint64_t render_count() const { return render_count_; }
  // Batches sent so far.
  std::uint64_t batch_count() const { return batch_count_; }

  // Called by the core when a signal marks a component or effect.
  bool mark(std::uint64_t subscriber);

 private:
  struct DomNode {
    std::uint32_t id = 0;
    bool svg = false;
    Node source;
    std::vector<std::unique_ptr<DomNode>> children;
    // What the user left in the element with their last event, until the next render of it puts
    // the rendered value back where the two differ (a controlled input).
    std::optional<Event> edited;
    // Items [from, to) of the append-only list this element shows, which belong after its
    // children but are not on the page yet.
    struct Unsent {
      std::shared_ptr<const std::vector<Node>> list;
      std::size_t from = 0;
      std::size_t to = 0;
    } unsent;
  };
  struct Target {
    Component* component = nullptr;
    Component::Effect* effect = nullptr;
  };
  class Differ;
  friend class Component;

  void register_effect(Component::Effect& effect);
  void schedule();
  void adopt(Component& component, Component* parent);
  void unmount(Component& component);
  void render(Component& component);
  void reconcile(Component& component);
  std::unique_ptr<Component> create(Component& parent, const Slot& slot);
  void diff_root();
  void send_unsent(Differ& differ, MutationWriter& out);
  void on_applied(std::uint32_t batch);
  void send(MutationWriter& out);
  void run_effects();
  std::size_t count_tasks(const Component& component) const;

  std::shared_ptr<detail::Core> core_;
  std::weak_ptr<detail::Core> weak_core_;
  std::unique_ptr<Component> root_;
  Page* page_ = nullptr;
  bool ready_ = false;
  bool resend_ = false;
  unsigned idle_source_ = 0;
  std::uint64_t next_subscriber_ = 1;
  std::unordered_map<std::uint64_t, Target> targets_;
  std::vector<std::uint64_t> dirty_;
  std::vector<std::uint64_t> pending_effects_;
  std::uint64_t render_count_ = 0;
  std::uint64_t batch_count_ = 0;

  DomNode dom_root_;
  std::unordered_map<std::uint32_t, DomNode*> dom_index_;
  std::uint32_t next_dom_id_ = 1;
  // Elements with unsent list items, oldest first (ids, so that a removed element is skipped; an
  // element whose items were dropped and held back anew may stand twice, the second time with
  // nothing left to send).
  std::deque<std::uint32_t> unsent_queue_;
  // The batch with list items whose application the page has yet to confirm; 0 when none is.
  std::uint32_t awaited_batch_ = 0;
  std::uint32_t last_awaited_ = 0;
};

}  // namespace qf::webui
