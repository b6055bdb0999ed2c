// The diff: each change of the tree gives the expected kinds of mutation, and applying them gives
// exactly the tree a fresh render of the new version shows.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/webui/testing.h"

using namespace qf::webui;
using qf::webui::testing::Harness;
using qf::webui::testing::PageNode;

namespace {

using Build = std::function<Node()>;

// Renders whatever the stored builder returns. Writing another builder into the signal makes the
// component render again, so the renderer has to compare the old tree with the new one; that is
// how the tests below start a comparison.
class TreeHost : public Component {
 public:
  explicit TreeHost(Build first) : tree(std::move(first)) {}
  Node render() override { return tree.read()(); }
  Signal<Build> tree;
};

// Markup plus every element's properties that differ from the DOM's defaults, so properties are
// compared too.
std::string dump(const PageNode& n) {
  // Text is put in quotes, so a text node reading p can't pass for an empty p element, and svg
  // elements get a prefix because the same tag made outside SVG is a different element to a
  // browser.
  std::string out = n.is_text ? "'" + n.data + "'" : (n.svg ? "svg:" : "") + n.tag;
  for (const auto& [k, v] : n.attrs) out += " " + k + "=" + v;
  for (const auto& [k, v] : n.props) {
    // A property that was set and then cleared may stay in the page's map as false or empty, while
    // a fresh page never had it. Skipping both values lets the two trees compare equal.
    if (v == PropValue(false) || v == PropValue(std::string())) continue;
    out += " ." + k + "=" +
           (std::holds_alternative<bool>(v) ? (std::get<bool>(v) ? "true" : "false")
                                            : std::get<std::string>(v));
  }
  for (const auto& l : n.listeners) out += " @" + l;
  out += "(";
  for (const PageNode* c : n.children) out += dump(*c) + ",";
  return out + ")";
}

struct Case {
  const char* name;
  Build before;
  Build after;
  // Kinds of mutation in the order they are sent; an empty list means that no batch may go out.
  std::vector<std::string> ops;
};

Node list(std::vector<std::string> items) {
  return el("ul")(each(items, [](const std::string& s) { return el("li")(s); }));
}

auto noop = [] {};

TEST(Diff, ChangesBecomeTheExpectedMutationsAndTheExpectedTree) {
  const std::vector<Case> cases = {
      {"nothing changed",
       [] { return el("p").cls("a")("x"); },
       [] { return el("p").cls("a")("x"); },
       {}},
      {"text", [] { return el("p")("old"); }, [] { return el("p")("new"); }, {"settext"}},
      {"attribute changed",
       [] { return el("p").cls("a"); },
       [] { return el("p").cls("b"); },
       {"attr"}},
      {"attribute added and another removed",
       [] { return el("p").attr("title", "t"); },
       [] { return el("p").attr("lang", "en"); },
       {"attr", "rmattr"}},
      {"child appended",
       [] { return list({"a"}); },
       [] {
         return list({"a", "b"});
       },
       {"el", "text", "append", "append"}},
      {"children removed from the end",
       [] {
         return list({"a", "b", "c"});
       },
       [] { return list({"a"}); },
       {"remove", "remove"}},
      {"a child inserted in front shifts by position",
       [] { return list({"b"}); },
       [] {
         // Children are matched by position: the first li turns from b to a with one settext, then
         // a new li for b is built and appended.
         return list({"a", "b"});
       },
       {"settext", "el", "text", "append", "append"}},
      {"tag changed",
       [] { return el("div")(el("p")("x")); },
       [] { return el("div")(el("h2")("x")); },
       {"el", "text", "append", "replace"}},
      {"element becomes text",
       [] { return el("div")(el("b")("x")); },
       [] { return el("div")("x"); },
       {"text", "replace"}},
      {"handler added and removed",
       [] { return el("button").on_click(noop); },
       [] { return el("button").on_input(noop); },
       {"listen", "unlisten"}},
      {"new handler for the same event",
       [] { return el("button").on_click(noop); },
       [] { return el("button").on_click([] {}); },
       {}},
      {"property changed",
       [] { return el("input").value("a"); },
       [] { return el("input").value("b"); },
       {"prop"}},
      {"property dropped is cleared",
       [] { return el("button").disabled(true); },
       [] { return el("button"); },
       {"prop"}},
      {"an empty place filled",
       [] { return el("div")(none(), el("p")("x")); },
       [] { return el("div")(el("span")("y"), el("p")("x")); },
       {"el", "text", "append", "replace", "el", "text", "append", "append"}},
      {"a group grows in the middle",
       [] { return el("div")(el("p")("a"), fragment({el("p")("b")}), el("p")("c")); },
       [] {
         // The group's members count as children of the div itself, so a, b, c becomes a, b, x, c:
         // the third p is rewritten to x and a new p for c is appended.
         return el("div")(el("p")("a"), fragment({el("p")("b"), el("p")("x")}), el("p")("c"));
       },
       {"settext", "el", "text", "append", "append"}},
      {"top-level group shrinks",
       [] { return fragment_of(el("p")("a"), el("p")("b")); },
       [] { return fragment_of(el("p")("a")); },
       {"remove"}},
      {"svg icon",
       [] { return el("button"); },
       [] {
         // The path inside the svg is created with the svg operation too. Both elements are made
         // from the outside in, then joined from the inside out, which gives the two appends at
         // the end.
         return el("button")(
             el("svg").attr("viewBox", "0 0 20 20")(el("path").attr("d", "M0 0h20")));
       },
       {"svg", "attr", "svg", "attr", "append", "append"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    auto& host = h.mount<TreeHost>(c.before);
    const auto batches = h.batches().size();
    host.tree.set(c.after);
    h.flush();
    // Without a new batch last_ops would still describe the mount, so that case is turned into an
    // empty list.
    const auto ops = h.batches().size() == batches ? std::vector<std::string>{} : h.last_ops();
    EXPECT_EQ(ops, c.ops);

    Harness fresh;
    fresh.mount<TreeHost>(c.after);
    EXPECT_EQ(dump(h.page().root()), dump(fresh.page().root()));
  }
}

TEST(Diff, TextIsNeverMarkup) {
  Harness h;
  h.mount<TreeHost>([] { return el("p").attr("title", "\"><b>")("<b>bold</b> & \"q\""); });
  const PageNode& p = h.find("p");
  ASSERT_EQ(p.children.size(), 1u);
  EXPECT_TRUE(p.children[0]->is_text);
  EXPECT_EQ(p.text(), "<b>bold</b> & \"q\"");
  EXPECT_EQ(p.attr("title"), "\"><b>");
  EXPECT_FALSE(h.exists("b"));
}

TEST(Diff, BytesThatAreNotUtf8ReachThePageAsReplacementCharacters) {
  Harness h;
  // E9 starts a multi-byte sequence that the following blank breaks off, so it becomes U+FFFD,
  // bytes EF BF BD. E2 80 A8 is valid UTF-8 for U+2028 and has to arrive unchanged.
  h.mount<TreeHost>([] { return el("p")(std::string("caf\xE9 \xE2\x80\xA8 ok")); });
  EXPECT_EQ(h.find("p").text(), "caf\xEF\xBF\xBD \xE2\x80\xA8 ok");
  EXPECT_NE(h.batches().back().find("\\u2028"), std::string::npos);
}

TEST(Diff, AnUnchangedSharedSubtreeIsSkipped) {
  // The zeros only make each run 50 times. The node is built once, and both builders below capture
  // copies of it rather than building equal trees anew.
  const Node big = el("div")(each(std::vector<int>(50, 0), [](int) { return el("p")("x"); }));
  Harness h;
  auto& host = h.mount<TreeHost>([big] { return el("main")(big, el("span")("1")); });
  host.tree.set([big] { return el("main")(big, el("span")("2")); });
  h.flush();
  EXPECT_EQ(h.last_ops(), std::vector<std::string>{"settext"});
  EXPECT_EQ(h.count("p"), 50u);
}

TEST(Diff, AReloadedPageGetsTheWholeTreeAgain) {
  int clicks = 0;
  Harness h;
  h.mount<TreeHost>(
      [&] { return el("div").cls("card")(el("button").on_click([&] { ++clicks; })("go")); });
  const std::string before = dump(h.page().root());
  const auto old_id = h.find("button").id;
  h.reload_page();
  EXPECT_EQ(dump(h.page().root()), before);
  EXPECT_NE(h.find("button").id, old_id);
  // The button has a new id by now, so the click shows that the handler was tied to it again.
  h.click("button");
  EXPECT_EQ(clicks, 1);
}

}  // namespace
