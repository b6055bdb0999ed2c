// The page's interpreter (assets/interpreter.js) in the real window: long tails of children are
// placed in order, held in blocks (and groups of blocks) of the page's own whose lines are laid
// out once the block is shown (at the list's end, in view or copied), a scrolling list follows its
// end unless scrolled away from it, and removals, replacements and clears of such a list leave
// exactly the host's children behind.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/shell/window.h"
#include "tests/platform/shell/run_until.h"

namespace qf::shell {
namespace {

using test_support::run_until;

using nlohmann::json;

// The list element's lines, in order: "p:" for a line held directly, "log-block:" for a block of
// lines (blocks sit in groups of at most 40, "log-group").
constexpr const char* SHAPE_JS = R"js(
[...document.getElementById('main').firstElementChild.children].flatMap(c =>
    c.tagName === 'P' ? ['p:' + c.textContent]
    : c.className !== 'log-group' || c.childElementCount > 40 ? ['not a group: ' + c.className]
    : [...c.children].map(b =>
          b.classList[0] + ':' + [...b.children].map(p => p.textContent).join(','))))js";

// The indexes of the list element's blocks that are shown.
constexpr const char* SHOWN_JS = R"js(
[...document.querySelectorAll('#main .log-block')].flatMap((b, i) =>
    b.classList.contains('log-block-shown') ? [i] : []))js";

constexpr std::size_t LINES_PER_BLOCK = 50;

class InterpreterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::filesystem::temp_directory_path() / ("qf_interp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
      setenv(var, home_.c_str(), 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    display_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no display to open a window on";
    const char* source = std::getenv("QF_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    window_ = std::make_unique<Window>(
        WindowOptions{.title = "Interpreter",
                      .width = 400,
                      .height = 300,
                      .assets_dir = std::filesystem::path(source) / "assets",
                      .scheme = "qftest",
                      .message_handler = "quiltframe"});
    window_->on_message([this](std::string_view m) { messages_.push_back(json::parse(m)); });
    window_->open();
    ASSERT_TRUE(run_until([&] { return !messages_.empty(); }));
    ASSERT_EQ(messages_.front()["type"], "ready");
    // The list element every case fills: node 1 under the root.
    window_->apply_mutations(R"([["el",1,"div"],["append",0,1]])");
  }

  json eval(const std::string& expression) {
    const std::size_t before = messages_.size();
    window_->run_js(
        "window.webkit.messageHandlers.quiltframe.postMessage(JSON.stringify({probe: (" +
        expression + ")}));");
    EXPECT_TRUE(run_until([&] { return messages_.size() > before; })) << expression;
    return messages_.size() > before ? messages_.back()["probe"] : json();
  }

  // The lines' texts under the list element, once it holds `count` of them.
  std::vector<std::string> lines(std::size_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    json texts;
    do {
      texts = eval("[...document.querySelectorAll('#main > div p')].map(p => p.textContent)");
    } while (texts.size() != count && std::chrono::steady_clock::now() < limit);
    return texts.get<std::vector<std::string>>();
  }

  // Ops creating the lines ids [first, first + 2 * count) (a line and its text each) with texts
  // "<first>" ..., and the ids of the lines.
  static std::vector<std::uint32_t> make_lines(json& ops, std::uint32_t first, std::size_t count) {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < count; ++i) {
      const auto id = static_cast<std::uint32_t>(first + 2 * i);
      ops.push_back({"el", id, "p"});
      ops.push_back({"text", id + 1, std::to_string(id)});
      ops.push_back({"append", id, id + 1});
      ids.push_back(id);
    }
    return ids;
  }

  // The shape SHAPE_JS reads for `ids` held in full blocks from the first on.
  static json blocks_of(std::span<const std::uint32_t> ids) {
    json out = json::array();
    for (std::size_t from = 0; from < ids.size(); from += LINES_PER_BLOCK) {
      const auto block = ids.subspan(from, std::min(LINES_PER_BLOCK, ids.size() - from));
      out.push_back("log-block:" + joined({block.begin(), block.end()}));
    }
    return out;
  }

  static std::vector<std::string> texts(const std::vector<std::uint32_t>& ids) {
    std::vector<std::string> out;
    for (const auto id : ids) out.push_back(std::to_string(id));
    return out;
  }

  static std::string joined(const std::vector<std::uint32_t>& ids) {
    std::string out;
    for (const auto id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
  }

  static inline std::filesystem::path home_;
  static inline bool display_ = false;
  std::unique_ptr<Window> window_;
  std::vector<json> messages_;
};

TEST_F(InterpreterTest, LongTailsArePlacedInOrderInFullBlocksAndTheLastBlockFillsUp) {
  json ops = json::array();
  const auto first = make_lines(ops, 100, 2120);
  ops.push_back({"appendall", 1, first});
  window_->apply_mutations(ops.dump());
  ASSERT_EQ(lines(2120), texts(first));

  json more = json::array();
  const auto second = make_lines(more, 10000, 450);
  more.push_back({"appendall", 1, second});
  window_->apply_mutations(more.dump());
  auto all = first;
  all.insert(all.end(), second.begin(), second.end());
  ASSERT_EQ(lines(2570), texts(all));
  EXPECT_EQ(eval(SHAPE_JS), blocks_of(all));
}

TEST_F(InterpreterTest, TheListsEndAndWhatComesIntoViewAreShown) {
  // A scrolling list, as a log pane is, which follows its end as the lines arrive.
  json ops = json::array({{"attr", 1, "style", "max-height: 200px; overflow-y: auto"}});
  const auto ids = make_lines(ops, 100, 40 * LINES_PER_BLOCK);
  ops.push_back({"appendall", 1, ids});
  window_->apply_mutations(ops.dump());
  ASSERT_EQ(lines(ids.size()).size(), ids.size());
  // Whether block `i` is shown and its first line laid out, once the page had a frame for it.
  const auto shown = [&](int i) {
    const std::string probe = "(() => { const b = document.querySelectorAll('#main .log-block')[" +
                              std::to_string(i) +
                              "]; return b.classList.contains('log-block-shown') && "
                              "b.firstElementChild.getClientRects().length > 0; })()";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (eval(probe) != true)
      if (std::chrono::steady_clock::now() > limit) return false;
    return true;
  };
  const auto scroll_to = [&](int block) {
    eval(
        "(() => { const list = document.getElementById('main').firstElementChild;"
        "list.scrollTop = list.querySelectorAll('.log-block')[" +
        std::to_string(block) + "].offsetTop - list.offsetTop + 50; return 0; })()");
  };
  EXPECT_TRUE(shown(39));
  EXPECT_TRUE(shown(38));
  // Lines the list scrolled past while they arrived were never laid out.
  EXPECT_EQ(eval(SHOWN_JS).size() < 30, true) << eval(SHOWN_JS);

  // Scrolled back to a block, it is shown, and stays so.
  for (const int block : {0, 20}) {
    SCOPED_TRACE(block);
    scroll_to(block);
    EXPECT_TRUE(shown(block));
  }
  scroll_to(39);
  EXPECT_TRUE(shown(0));
  EXPECT_TRUE(shown(20));

  // Copying what is selected takes every selected line.
  EXPECT_EQ(eval(R"js((() => {
    const list = document.getElementById('main').firstElementChild;
    document.getSelection().selectAllChildren(list);
    document.dispatchEvent(new ClipboardEvent('copy'));
    return list.querySelectorAll('.log-block:not(.log-block-shown)').length;
  })())js"),
            0);
}

TEST_F(InterpreterTest, RemovingReplacingAndRefillingALongListLeaveOnlyTheHostsChildren) {
  json ops = json::array();
  auto ids = make_lines(ops, 100, 1200);
  ops.push_back({"appendall", 1, ids});
  // In the same batch, while most of the tail still waits: the last 300 go, one line changes.
  for (std::size_t i = 0; i < 300; ++i) {
    ops.push_back({"remove", ids.back()});
    ids.pop_back();
  }
  json fresh = json::array();
  const auto replacement = make_lines(fresh, 50000, 1);
  for (auto& op : fresh) ops.push_back(op);
  ops.push_back({"replace", ids[700], replacement[0]});
  ids[700] = replacement[0];
  window_->apply_mutations(ops.dump());
  ASSERT_EQ(lines(900), texts(ids));

  // Once placed, a line in a block changes in its place.
  json placed = json::array();
  const auto second = make_lines(placed, 60000, 1);
  placed.push_back({"replace", ids[3], second[0]});
  ids[3] = second[0];
  window_->apply_mutations(placed.dump());
  ASSERT_EQ(lines(900), texts(ids));

  // The log starts over: the host keeps its first line, removes the others from the end and adds
  // one line, then a long tail. No empty block stays behind, and the order is the host's.
  json clear = json::array();
  while (ids.size() > 1) {
    clear.push_back({"remove", ids.back()});
    ids.pop_back();
  }
  const auto single = make_lines(clear, 70000, 1);
  clear.push_back({"append", 1, single[0]});
  window_->apply_mutations(clear.dump());
  json tail = json::array();
  const auto refill = make_lines(tail, 80000, 600);
  tail.push_back({"appendall", 1, refill});
  window_->apply_mutations(tail.dump());
  ids.push_back(single[0]);
  ids.insert(ids.end(), refill.begin(), refill.end());
  ASSERT_EQ(lines(602), texts(ids));
  json shape =
      json::array({"log-block:" + std::to_string(ids[0]), "p:" + std::to_string(single[0])});
  for (const auto& block : blocks_of(refill)) shape.push_back(block);
  EXPECT_EQ(eval(SHAPE_JS), shape);

  // The list element leaves the page with everything it held, waiting or placed.
  window_->apply_mutations(R"([["remove",1]])");
  EXPECT_EQ(eval("document.getElementById('main').childElementCount"), 0);
}

TEST_F(InterpreterTest, AScrollingListFollowsItsEndUnlessScrolledAway) {
  window_->apply_mutations(
      R"([["attr", 1, "style", "max-height: 200px; overflow-y: auto; line-height: 20px"]])");
  std::uint32_t next_id = 100;
  // Lines at once, or a tail long enough to be placed in slices; then whether the list shows
  // its end, once every line is placed.
  const auto add = [&](std::size_t count) {
    json ops = json::array();
    const auto ids = make_lines(ops, next_id, count);
    next_id += static_cast<std::uint32_t>(2 * count);
    ops.push_back({"appendall", 1, ids});
    window_->apply_mutations(ops.dump());
    const auto placed = "document.querySelectorAll('#main > div p').length === " +
                        std::to_string((next_id - 100) / 2);
    EXPECT_TRUE(run_until([&] { return eval(placed) == true; }));
    return eval(
        "(() => { const l = document.getElementById('main').firstElementChild;"
        "return l.scrollTop > 0 && l.scrollTop + l.clientHeight >= l.scrollHeight - 2; })()");
  };
  // Scrolls the list as a user would, and waits until the page has seen the scroll.
  const auto scroll = [&](const char* where) {
    eval(std::string("(() => { const l = document.getElementById('main').firstElementChild;"
                     "l.scrollTop = ") +
         where +
         "; window.__seen = false; requestAnimationFrame(() => requestAnimationFrame(() => "
         "{ window.__seen = true; })); return 0; })()");
    EXPECT_TRUE(run_until([&] { return eval("window.__seen") == true; }));
  };
  EXPECT_EQ(add(30), true);
  EXPECT_EQ(add(1500), true);
  scroll("0");
  EXPECT_EQ(add(30), false);
  EXPECT_EQ(eval("document.getElementById('main').firstElementChild.scrollTop"), 0);
  scroll("l.scrollHeight");
  EXPECT_EQ(add(1500), true);
  EXPECT_EQ(add(5), true);
}

TEST_F(InterpreterTest, AListThatLeavesBeforeItsTailIsPlacedLeavesNoWorkBehind) {
  eval(
      "(() => { window.__errors = []; window.addEventListener('error', "
      "(e) => window.__errors.push(e.message)); return 0; })()");
  // A tail long enough to be placed in slices, and the list gone in the same batch.
  json ops = json::array();
  const auto ids = make_lines(ops, 100, 1000);
  ops.push_back({"appendall", 1, ids});
  ops.push_back({"remove", 1});
  window_->apply_mutations(ops.dump());
  // A later timer of the page's comes after the slice that was asked for.
  eval("(() => { setTimeout(() => { window.__later = true; }, 100); return 0; })()");
  ASSERT_TRUE(run_until([&] { return eval("window.__later === true") == true; }));
  EXPECT_EQ(eval("window.__errors"), json::array());
  EXPECT_EQ(eval("document.getElementById('main').childElementCount"), 0);
}

}  // namespace
}  // namespace qf::shell
