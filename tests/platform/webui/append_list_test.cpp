// Append-only lists: a render after appends sends only the new items, and a list that was
// started over (shorter, longer or with other items) still ends as a fresh render would show it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/webui/component.h"
#include "platform/webui/testing.h"

using namespace qf::webui;
using qf::webui::testing::Harness;
using qf::webui::testing::PageNode;

namespace {

// Keeps an AppendList between renders, as a log pane does; `items` says what it should hold.
class Lines : public Component {
 public:
  Node render() override {
    const auto& wanted = items.read();
    if (restarts.read() != seen_restarts_ || wanted.size() < list_.size()) {
      list_.clear();
      seen_restarts_ = restarts.peek();
    }
    for (std::size_t i = list_.size(); i < wanted.size(); ++i)
      list_.append(el("p").cls("line")(wanted[i]));
    return el("div").cls("box")(list_.node());
  }
  Signal<std::vector<std::string>> items;
  Signal<int> restarts{0};

 private:
  AppendList list_;
  int seen_restarts_ = 0;
};

// The same content built whole, the way a fresh page would get it.
class Whole : public Component {
 public:
  explicit Whole(std::vector<std::string> items) : items_(std::move(items)) {}
  Node render() override {
    return el("div").cls("box")(
        each(items_, [](const std::string& s) { return el("p").cls("line")(s); }));
  }

 private:
  std::vector<std::string> items_;
};

std::vector<std::string> numbered(int from, int to, const std::string& prefix = "line ") {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::vector<std::uint32_t> child_ids(const PageNode& box) {
  std::vector<std::uint32_t> ids;
  for (const PageNode* c : box.children) ids.push_back(c->id);
  return ids;
}

TEST(AppendList, AnAppendSendsOnlyTheNewItemsPlacedInOneGo) {
  Harness h;
  auto& lines = h.mount<Lines>();
  lines.items.set(numbered(0, 500));
  h.flush();
  const auto before = child_ids(h.find(".box"));
  ASSERT_EQ(before.size(), 500u);

  lines.items.update([](auto& v) {
    v.push_back("line 500");
    v.push_back("line 501");
  });
  h.flush();

  // Two lines: element, class and text each, their texts placed, one placement of both, and
  // the request to confirm the batch.
  EXPECT_EQ(h.last_ops(), (std::vector<std::string>{"el", "attr", "text", "append", "el", "attr",
                                                    "text", "append", "appendall", "confirm"}));
  const auto batch = h.last_batch();
  const auto& placed = batch.at(batch.size() - 2);
  EXPECT_EQ(placed.at(1).get<std::uint32_t>(), h.find(".box").id);
  const auto after = child_ids(h.find(".box"));
  ASSERT_EQ(after.size(), 502u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));  // the old ones stay
  EXPECT_EQ(placed.at(2).get<std::vector<std::uint32_t>>(),
            (std::vector<std::uint32_t>{after[500], after[501]}));
  EXPECT_EQ(h.find_all(".box p").back()->text(), "line 501");

  // A render that adds nothing sends nothing for the list.
  const auto batches = h.batches().size();
  lines.items.update([](auto&) {});
  h.flush();
  EXPECT_EQ(h.batches().size(), batches);
}

TEST(AppendList, AListStartedOverShowsWhatAFreshRenderShows) {
  struct Case {
    const char* name;
    std::vector<std::string> next;
  };
  const Case cases[] = {
      {"shorter", numbered(0, 3, "new ")},
      {"as long", numbered(0, 10, "new ")},
      {"longer", numbered(0, 25, "new ")},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    auto& lines = h.mount<Lines>();
    lines.items.set(numbered(0, 10));
    h.flush();
    lines.items.set(c.next);
    lines.restarts.update([](int& n) { ++n; });
    h.flush();

    Harness fresh;
    fresh.mount<Whole>(c.next);
    EXPECT_EQ(h.html(), fresh.html());
  }
}

// The page keeps a list's items in wrappers of its own, so an element is kept only to grow its
// own list: whatever else it is to show comes in a fresh element, and the page's markup is what
// a fresh render gives.
TEST(AppendList, AnElementIsKeptOnlyToGrowItsOwnList) {
  // One element under a tab bar, as the output panel has: a log, or other children.
  class LogOrOther : public Component {
   public:
    Node render() override {
      if (other.read()) return el("div").cls("box")(el("p").cls("line")("a"), el("p")("b"));
      if (restarts.read() != seen_restarts_) {
        list_.clear();
        seen_restarts_ = restarts.peek();
      }
      const auto& wanted = items.read();
      for (std::size_t i = list_.size(); i < wanted.size(); ++i)
        list_.append(el("p").cls("line")(wanted[i]));
      return el("div").cls("box")(list_.node());
    }
    Signal<std::vector<std::string>> items;
    Signal<bool> other{false};
    Signal<int> restarts{0};

   private:
    AppendList list_;
    int seen_restarts_ = 0;
  };
  class Other : public Component {
    Node render() override { return el("div").cls("box")(el("p").cls("line")("a"), el("p")("b")); }
  };

  Harness h;
  auto& box = h.mount<LogOrOther>();
  const auto box_id = [&] { return h.find(".box").id; };
  const auto shows = [&](auto fresh_page) {
    Harness fresh;
    fresh_page(fresh);
    return h.html() == fresh.html();
  };
  box.items.set(numbered(0, 10));
  h.flush();
  auto id = box_id();

  box.items.update([](auto& v) { v.push_back("line 10"); });
  h.flush();
  EXPECT_EQ(box_id(), id) << "a growing list keeps its element";

  box.other.set(true);
  h.flush();
  EXPECT_NE(box_id(), id) << "other children after a list";
  EXPECT_TRUE(shows([](Harness& f) { f.mount<Other>(); })) << h.html();
  id = box_id();

  box.other.set(false);
  h.flush();
  EXPECT_NE(box_id(), id) << "a list after other children";
  EXPECT_TRUE(shows([](Harness& f) { f.mount<Whole>(numbered(0, 11)); })) << h.html();
  id = box_id();

  box.items.set(numbered(0, 3, "new "));
  box.restarts.set(1);
  h.flush();
  EXPECT_NE(box_id(), id) << "a list started over";
  EXPECT_TRUE(shows([](Harness& f) { f.mount<Whole>(numbered(0, 3, "new ")); })) << h.html();
}

TEST(AppendList, AReloadedPageGetsTheWholeList) {
  Harness h;
  auto& lines = h.mount<Lines>();
  lines.items.set(numbered(0, 40));
  h.flush();
  h.reload_page();
  lines.items.update([](auto& v) { v.push_back("line 40"); });
  h.flush();

  Harness fresh;
  fresh.mount<Whole>(numbered(0, 41));
  EXPECT_EQ(h.html(), fresh.html());
}

// A log with a status line beside it, as the output panel shows them.
class LogAndStatus : public Component {
 public:
  Node render() override {
    const auto& wanted = items.read();
    for (std::size_t i = list_.size(); i < wanted.size(); ++i)
      list_.append(el("p").cls("line")(wanted[i]));
    return fragment_of(el("p").cls("status")(status.read()),
                       when(shown.read(), [&] { return el("div").cls("box")(list_.node()); }));
  }
  Signal<std::vector<std::string>> items;
  Signal<std::string> status{std::string("running")};
  Signal<bool> shown{true};

 private:
  AppendList list_;
};

// The list items each batch placed, in order.
std::vector<std::size_t> placed_per_batch(const Harness& h) {
  std::vector<std::size_t> out;
  for (const auto& text : h.batches()) {
    std::size_t placed = 0;
    for (const auto& op : nlohmann::json::parse(text))
      if (op.at(0) == "appendall") placed += op.at(2).size();
    out.push_back(placed);
  }
  return out;
}

TEST(AppendList, ALongListGoesOutAShareAtATimeAsThePageConfirms) {
  Harness h;
  auto& log = h.mount<LogAndStatus>();
  h.page().hold_confirmations(true);
  constexpr std::size_t SHARE = Renderer::LIST_ITEMS_PER_BATCH;
  log.items.set(numbered(0, static_cast<int>(2 * SHARE + 10)));
  h.flush();
  EXPECT_EQ(h.count(".box p"), SHARE);  // the first share, then the page is busy with it

  // Other changes do not wait for the page; more lines wait behind the ones held back.
  log.status.set("done");
  log.items.update([](auto& v) { v.push_back("line " + std::to_string(v.size())); });
  h.flush();
  EXPECT_EQ(h.find(".status").text(), "done");
  EXPECT_EQ(h.count(".box p"), SHARE);

  h.page().hold_confirmations(false);
  h.flush();
  const auto shown = h.find_all(".box p");
  ASSERT_EQ(shown.size(), 2 * SHARE + 11);
  for (std::size_t i = 0; i < shown.size(); ++i)
    ASSERT_EQ(shown[i]->text(), "line " + std::to_string(i));
  for (const std::size_t placed : placed_per_batch(h)) EXPECT_LE(placed, SHARE);
}

TEST(AppendList, HeldBackItemsOfARemovedOrReloadedListAreDropped) {
  {
    SCOPED_TRACE("removed");
    Harness h;
    auto& log = h.mount<LogAndStatus>();
    h.page().hold_confirmations(true);
    log.items.set(numbered(0, 3 * static_cast<int>(Renderer::LIST_ITEMS_PER_BATCH)));
    h.flush();
    log.shown.set(false);
    h.flush();
    const auto sent = h.batches().size();
    h.page().hold_confirmations(false);
    h.flush();  // nothing goes to an element the page has dropped (the page would report it)
    EXPECT_EQ(h.batches().size(), sent);
    EXPECT_FALSE(h.exists(".box"));
  }
  {
    SCOPED_TRACE("reloaded");
    Harness h;
    auto& log = h.mount<LogAndStatus>();
    h.page().hold_confirmations(true);
    const int lines = 3 * static_cast<int>(Renderer::LIST_ITEMS_PER_BATCH);
    log.items.set(numbered(0, lines));
    h.flush();
    h.reload_page();  // the reloaded page never confirms what the old one was sent
    h.page().hold_confirmations(false);
    h.flush();
    EXPECT_EQ(h.count(".box p"), static_cast<std::size_t>(lines));
    EXPECT_EQ(h.find_all(".box p").back()->text(), "line " + std::to_string(lines - 1));
  }
}

TEST(AppendList, FragmentsAddTheirItemsAndComponentsAreRefused) {
  AppendList list;
  list.append(fragment_of(el("p")("a"), el("p")("b")));
  list.append(Node());
  EXPECT_EQ(list.size(), 2u);
  const Node taken = list.node();
  list.append(el("p")("c"));
  EXPECT_EQ(taken->list_size, 2u);  // a node already taken keeps its length

  struct Empty : Component {
    Node render() override { return {}; }
  };
  EXPECT_THROW(list.append(child<Empty>()), std::logic_error);
  EXPECT_THROW(list.append(el("div")(child<Empty>())), std::logic_error);
}

TEST(Signal, ReplacementsCountSetsButNotChangesInPlace) {
  Signal<std::vector<int>> s;
  s.update([](auto& v) { v.push_back(1); });
  { s.write()->push_back(2); }
  EXPECT_EQ(s.replacements(), 0u);
  s.set({});
  EXPECT_EQ(s.replacements(), 1u);
  EXPECT_EQ(Signal<std::vector<int>>(s).replacements(), 1u);  // copies share the value
}

}  // namespace
