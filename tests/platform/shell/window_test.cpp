// The real window under a display: the start page and assets come from our scheme, path handlers
// answer later with exact statuses and headers, and messages travel both ways.

#include "platform/shell/window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "tests/platform/shell/run_until.h"

namespace qf::shell {
namespace {

using test_support::run_until;

// Stands in for the real page script. Strings are posted as they are and everything else as JSON,
// since the test parses each message. An empty body reports -1 as its last byte, and apply sends
// the batch back instead of carrying it out. The closing post is the first message of a page load,
// the one open() waits for.
constexpr const char* PROBE_JS = R"js(
window.post = m => window.webkit.messageHandlers.probe.postMessage(
    typeof m === "string" ? m : JSON.stringify(m));
window.fetchInfo = async url => {
  const r = await fetch(url);
  const body = new Uint8Array(await r.arrayBuffer());
  return {status: r.status, headers: [...r.headers].map(([k, v]) => k + ": " + v),
          size: body.length, last: body.length ? body[body.length - 1] : -1};
};
window.__qf = {apply: batch => post({batch})};
post({ready: location.href, bg: getComputedStyle(document.body).backgroundColor});
)js";

// Each test gets a window of its own over one asset folder shared by the suite. Whatever the page
// posts lands in messages_, and the helpers wait for that list to grow, so a test follows the page
// by counting messages.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::filesystem::temp_directory_path() / ("qf_window_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_ / "assets");
    // WebKit keeps caches and data under these; never the user's own.
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
      setenv(var, home_.c_str(), 1);
    setenv("GTK_A11Y", "none", 1);  // no accessibility bus left behind on a shared display
    setenv("NO_AT_BRIDGE", "1", 1);
    // The stylesheet link precedes the script, so the script waits for it and the colour it
    // reports already comes from look.css.
    std::ofstream(home_ / "assets" / "index.html")
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<link rel=\"stylesheet\" href=\"/assets/look.css\"></head>"
           "<body><div id=\"main\"></div><script src=\"/assets/probe.js\"></script></body></html>";
    std::ofstream(home_ / "assets" / "look.css") << "body { background: rgb(1, 2, 3); }";
    std::ofstream(home_ / "assets" / "probe.js") << PROBE_JS;
    // Comes after the environment is set, because GTK reads those variables as it starts. The
    // result is kept so that each test can skip without a display.
    display_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no display to open a window on";
    window_ = std::make_unique<Window>(WindowOptions{.title = "Probe",
                                                     .width = 400,
                                                     .height = 300,
                                                     .assets_dir = home_ / "assets",
                                                     .scheme = "qftest",
                                                     .message_handler = "probe"});
    window_->on_message(
        [this](std::string_view m) { messages_.push_back(nlohmann::json::parse(m)); });
  }

  // Opens the window and waits for the page to report in.
  nlohmann::json open() {
    window_->open();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this helper has to return
    // one; a timeout gives a null value instead.
    EXPECT_TRUE(run_until([&] { return !messages_.empty(); }));
    return messages_.empty() ? nlohmann::json() : messages_.front();
  }
  // Takes the newest message as the answer, so only one request may be under way and nothing else
  // may post meanwhile. The path is pasted between single quotes and must not contain one. A
  // failed fetch posts its error, which ends the wait at once instead of at the time limit.
  nlohmann::json fetch(const std::string& path) {
    const std::size_t before = messages_.size();
    window_->run_js("fetchInfo('" + path + "').then(post, e => post({error: String(e)}));");
    EXPECT_TRUE(run_until([&] { return messages_.size() > before; })) << path;
    return messages_.size() > before ? messages_.back() : nlohmann::json();
  }

  static inline std::filesystem::path home_;
  static inline bool display_ = false;
  std::unique_ptr<Window> window_;
  std::vector<nlohmann::json> messages_;
};

TEST_F(WindowTest, LoadsTheStartPageAndItsAssetsFromTheScheme) {
  const auto ready = open();
  EXPECT_EQ(ready["ready"], "qftest://app/");
  EXPECT_EQ(ready["bg"], "rgb(1, 2, 3)");  // the stylesheet was taken as CSS
  const auto css = fetch("/assets/look.css");
  EXPECT_EQ(css["status"], 200);
  // The list is compared whole, so any further header on the answer would fail the test.
  EXPECT_EQ(css["headers"], nlohmann::json::array({"content-type: text/css; charset=utf-8"}));
}

TEST_F(WindowTest, PathHandlersAnswerLaterWithExactStatusHeadersAndBytes) {
  std::vector<std::string> uris;
  window_->add_path_handler("later", [&](const std::string& uri, Responder respond) {
    uris.push_back(uri);
    // Answer from a later main-loop turn, as a background read would.
    auto* keep = new Responder(std::move(respond));
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          // The timer takes a plain C callback, which cannot capture, so the Responder travels as
          // a heap pointer. Ownership is taken back here and the timer removed below; a second run
          // would use a deleted object.
          std::unique_ptr<Responder> r(static_cast<Responder*>(data));
          (*r)(Response{200,
                        {{"Content-Type", "image/png"}, {"Access-Control-Allow-Origin", "*"}},
                        std::string("\x89PNG\0\x07", 6)});
          return G_SOURCE_REMOVE;
        },
        keep);
  });
  open();
  const auto got = fetch("/later/%2Ftmp%2Fa%20b.png?x=1");
  EXPECT_EQ(got["status"], 200);
  // The page lists headers by lower-case name in sorted order, which is why content-type comes
  // second although it was set first.
  EXPECT_EQ(got["headers"],
            nlohmann::json::array({"access-control-allow-origin: *", "content-type: image/png"}));
  // Six bytes with a last value of 7 show that the body went on past the NUL in its fifth place.
  EXPECT_EQ(got["size"], 6);
  EXPECT_EQ(got["last"], 7);
  EXPECT_EQ(uris, std::vector<std::string>{"qftest://app/later/%2Ftmp%2Fa%20b.png?x=1"});
}

TEST_F(WindowTest, UnknownPathsAndMissingAssetsAre404WithNothingElse) {
  open();
  for (const char* path : {"/nothing", "/assets/missing.css"}) {
    SCOPED_TRACE(path);
    const auto got = fetch(path);
    EXPECT_EQ(got["status"], 404);
    EXPECT_EQ(got["headers"], nlohmann::json::array());
    EXPECT_EQ(got["size"], 0);
  }
}

TEST_F(WindowTest, MutationBatchesReachThePageInterpreter) {
  open();
  // The content is no real list of mutations: the probe page only echoes it, so this checks that
  // the batch arrives unchanged as a value. Message 0 was the ready report, hence the wait for
  // more than one.
  window_->apply_mutations(R"({"ops":[1,"two"]})");
  ASSERT_TRUE(run_until([&] { return messages_.size() > 1; }));
  EXPECT_EQ(messages_.back()["batch"], nlohmann::json::parse(R"({"ops":[1,"two"]})"));
  window_->run_js("this is not javascript");  // ignored, and the page goes on
  window_->run_js("post({still: 'here'})");
  // The broken script posts nothing, so the third message can only come from the script after it.
  ASSERT_TRUE(run_until([&] { return messages_.size() > 2; }));
  EXPECT_EQ(messages_.back()["still"], "here");
}

TEST_F(WindowTest, ThePageClosingTheWindowEndsRun) {
  open();
  bool closed = false;
  // Registered before the close is asked for, so the callback cannot miss it.
  window_->on_closed([&] { closed = true; });
  window_->run_js("window.close()");
  // Nothing here limits the wait: if closing did not end run(), the test would hang rather than
  // fail.
  window_->run();  // returns once the window is gone
  EXPECT_TRUE(closed);
  EXPECT_FALSE(window_->is_open());
}

}  // namespace
}  // namespace qf::shell
