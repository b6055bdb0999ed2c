// The Publish and Build panes: statuses, button contents and disabled states per phase, the log
// panes with their line classes, and the buttons starting the real runs (which stop at their
// first check here: no credentials, no build configuration, a stand-in build tool).

#include "ui/publish_build_panes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "platform/webui/component.h"
#include "platform/webui/testing.h"

namespace qf {
namespace detail {
// Phases in failure messages, by their kind's number and their text.
template <class Self, class Kind>
static void PrintTo(const PhaseBase<Self, Kind>& phase, std::ostream* out) {
  *out << "phase " << static_cast<int>(phase.kind) << " \"" << phase.text << "\"";
}
}  // namespace detail

namespace {

namespace fs = std::filesystem;
using webui::el;
using webui::testing::Harness;
using webui::testing::PageNode;

// The smallest host of the two panes: a project screen's state over one folder.
class PanesHost : public webui::Component {
 public:
  // The project path is moved in, the state starts from defaults, and screen.tasks points at this
  // component's own task scope. The pointer stays good because screen is a member and so lives no
  // longer than the host.
  explicit PanesHost(fs::path project_dir) {
    screen.project_path = std::move(project_dir);
    screen.project.set(ProjectState::with_defaults());
    screen.tasks = &task_scope();
  }
  // Both panes read one screen, so a test can change the build phase and check in the same page
  // that the upload buttons did not move. The publish pane comes first in page order.
  webui::Node render() override {
    return el("div")(render_publish_pane(screen), render_build_pane(screen));
  }

  // Public so that tests can set its state directly and read back what a click did to it.
  ProjectScreen screen;
};

// Variables a developer's shell may hold that would reach a real service.
constexpr const char* STORE_VARIABLES[] = {
    "APP_STORE_CONNECT_API_KEY_KEY_ID", "APP_STORE_CONNECT_API_KEY_ISSUER_ID",
    "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", "GOOGLE_PLAY_JSON_KEY", "ANDROID_PACKAGE_NAME"};

// Creates the file or cuts it to the new text; the parent folder must already exist. The stream is
// a temporary, so the file is written out and closed by the end of the statement, and a script
// written this way can be started right after.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own folder tree: home for the user's settings, work as the current folder
// and demo as the project. Environment and folders are prepared before the host is mounted, so
// nothing the panes read comes from the developer's machine by way of these variables or folders.
class PanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name together keep test processes running side by side out of
    // each other's folders, for example qf-panes-4242-PanesTest-PublishPaneAtRest.
    root_ = fs::temp_directory_path() / ("qf-panes-" + std::to_string(::getpid()) + "-" +
                                         info->test_suite_name() + "-" + info->name());
    // Process ids come round again, so a folder left by an earlier, broken-off run could have this
    // very name. It is emptied before use.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "work");
    project_dir_ = root_ / "demo";
    fs::create_directories(project_dir_);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "home" / "config").c_str(), 1);
    // Unsetting a name that is not set is no error, so the list needs no check first.
    for (const char* name : STORE_VARIABLES) ::unsetenv(name);
    // The environment files are looked for in the working folder first: an empty one there keeps
    // any file near the test binary out.
    old_cwd_ = fs::current_path();
    // The old folder is saved above, before this switch, because TearDown has to go back to it.
    fs::current_path(root_ / "work");
    write_file(root_ / "work" / ".env", "");
    // The harness holds the component and host_ only refers to it, so host_ must not be used once
    // TearDown has unmounted. The path is copied, which leaves project_dir_ usable for writing
    // files later in a test.
    host_ = &h_.mount<PanesHost>(project_dir_);
  }
  // The order matters: the component goes first, then the process leaves the work folder, and only
  // then is the tree deleted, since the current folder lies inside it.
  void TearDown() override {
    h_.unmount();
    fs::current_path(old_cwd_);
    std::error_code ec;
    // The overload with an error code does not report a failed removal by throwing, so leftovers
    // on disk do not turn a passed test into a failed one.
    fs::remove_all(root_, ec);
  }

  ProjectScreen& s() { return host_->screen; }
  // The markup includes the matched element itself, not just its content, as the expected strings
  // below show.
  std::string html(std::string_view selector) { return h_.find(selector).html(); }
  // Both upload buttons carry btn-publish, so this gives two nodes in page order: App Store, then
  // Google Play.
  std::vector<const PageNode*> publish_buttons() { return h_.find_all("button.btn-publish"); }
  // The selector also fits the Google Play button. It works because find gives the first match and
  // the App Store half is rendered first; swapping the halves would break it.
  const PageNode& app_store_button() { return h_.find("button.btn-publish"); }
  const PageNode& google_play_button() { return h_.find("button.btn-publish-android"); }
  // Half 0 is the App Store and half 1 is Google Play. With fewer rows on the page, at() throws
  // and does not read past the end.
  const PageNode& status_row(std::size_t half) {
    return *h_.find_all(".publish-status-row").at(half);
  }
  // The three build buttons: IPA, AAB, APK.
  std::vector<const PageNode*> build_buttons() { return h_.find_all("button.btn-build"); }

  Harness h_;
  PanesHost* host_ = nullptr;
  fs::path root_;
  fs::path project_dir_;
  fs::path old_cwd_;
};

// Turns a row of nodes into strings, so one EXPECT_EQ compares the whole row, its length and order
// included, and prints readable markup when it fails.
std::vector<std::string> html_of(const std::vector<const PageNode*>& nodes) {
  std::vector<std::string> out;
  for (const auto* n : nodes) out.push_back(n->html());
  return out;
}

// The disabled state is collected apart from the markup because html() does not show it: the build
// buttons below give the same markup enabled and disabled.
std::vector<bool> disabled_of(const std::vector<const PageNode*>& nodes) {
  std::vector<bool> out;
  for (const auto* n : nodes) out.push_back(n->disabled());
  return out;
}

// --- line classes ---

TEST(LogLineClass, FollowsEachPanesRulesInOrder) {
  constexpr std::string_view plain = "log-line", error = "log-line log-error",
                             warn = "log-line log-warn", success = "log-line log-success";
  // One log line with the class expected from each of the three panes, since the same text can be
  // judged differently by each.
  struct Case {
    std::string line;
    std::string_view app_store, google_play, build;
  };
  // The word "error" anywhere, in any case, wins in all panes. After that they differ: "❌ warning:
  // both" is a warning for the App Store, which does not know ❌, plain for Google Play, which has
  // no warning class, and an error for the build, where ❌ counts before the word. Signs count only
  // at the very start, so "   ✅ 01.png" stays plain.
  const std::vector<Case> cases = {
      {"", plain, plain, plain},
      {"🔍 Looking up app: com.example", plain, plain, plain},
      {"Something ERROR happened", error, error, error},
      {"terrorist", error, error, error},  // inside a longer word
      {"✅ uploaded, no errors", error, error, error},
      {"✅ Authenticated", plain, success, success},
      {"🎉 Done!", plain, success, success},
      {"🎉", plain, success, success},
      {"A WARNING here", warn, plain, warn},
      {"⚠ careful", warn, plain, warn},
      {"⚠️  No localization found for de-DE", warn, plain,
       warn},  // with the variation selector
      {"   ⚠️  Could not clear existing screenshots: gone", plain, plain, plain},
      {"   ✅ 01.png", plain, plain, plain},
      {"✗ failed", error, error, plain},
      {"❌ failed", plain, plain, error},
      {"❌ warning: both", warn, plain, error},
      {"⚠ error and warning", error, error, error},
      // Full case mapping: Σ and Ö lower-case too, and the test still finds the word.
      {"ΣΦΆΛΜΑ: ÖFFNEN ERROR", error, error, error},
      {"WARNİNG", plain, plain, plain},  // dotted capital I lower-cases to i + combining dot
      {"\xE2", plain, plain, plain},     // shorter than any sign
      {"\xE2\x9C", plain, plain, plain},
      {"\xE2\x9C\x85", plain, success, success},  // exactly the sign
      {"bad \xFF bytes error", error, error, error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(log_line_class(LogPane::AppStore, c.line), c.app_store);
    EXPECT_EQ(log_line_class(LogPane::GooglePlay, c.line), c.google_play);
    EXPECT_EQ(log_line_class(LogPane::Build, c.line), c.build);
  }
}

// Checks the renderers as a whole: lines come out in log order, leading blanks survive, and each
// renderer applies its own pane's rules. "🎉 Finished" tells them apart, being plain for the App
// Store and a success in the other two.
TEST(LogLineClass, RenderersKeepOrderAndTextAndClassEachLine) {
  const ActivityLog log = {"  Two leading blanks", "🎉 Finished", "Error: Upper Case"};
  Harness h;
  // The renderers return content without a wrapper of their own, so each gets a div with an id by
  // which its output can be found.
  struct Host : webui::Component {
    explicit Host(ActivityLog l) : log(std::move(l)) {}
    webui::Node render() override {
      return el("div")(el("div").id("ios")(render_ios_publish_log(log)),
                       el("div").id("android")(render_android_publish_log(log)),
                       el("div").id("build")(render_build_log(log)));
    }
    ActivityLog log;
  };
  h.mount<Host>(log);
  EXPECT_EQ(h.find("#ios").html(),
            "<div id=\"ios\"><p class=\"log-line\">  Two leading blanks</p>"
            "<p class=\"log-line\">🎉 Finished</p>"
            "<p class=\"log-line log-error\">Error: Upper Case</p></div>");
  EXPECT_EQ(h.find("#android").html(),
            "<div id=\"android\"><p class=\"log-line\">  Two leading blanks</p>"
            "<p class=\"log-line log-success\">🎉 Finished</p>"
            "<p class=\"log-line log-error\">Error: Upper Case</p></div>");
  EXPECT_EQ(h.find("#build").html(),
            "<div id=\"build\"><p class=\"log-line\">  Two leading blanks</p>"
            "<p class=\"log-line log-success\">🎉 Finished</p>"
            "<p class=\"log-line log-error\">Error: Upper Case</p></div>");
}

// --- publish pane ---

TEST_F(PanesTest, PublishPaneAtRest) {
  // Compares the whole panel, so a change to any text, class or element order has to be made here
  // too.
  EXPECT_EQ(
      html(".publish-panel"),
      "<div class=\"publish-panel\">"
      "<div class=\"publish-info\"><p class=\"publish-desc\">Upload screenshots to App Store "
      "Connect via <strong>fastlane upload_screenshots</strong>. Make sure you have generated "
      "screenshots first and set <code>APP_STORE_CONNECT_API_KEY_*</code> environment "
      "variables.</p>"
      "<div class=\"publish-status-row\"><span class=\"publish-status publish-idle\">Ready</span>"
      "</div></div>"
      "<button class=\"btn btn-publish\">🚀 Upload to App Store Connect</button>"
      "<hr class=\"publish-divider\">"
      "<div class=\"publish-info\"><p class=\"publish-desc\">Upload Android screenshots to Google "
      "Play via <strong>androidpublisher v3</strong>. Set <code>GOOGLE_PLAY_JSON_KEY</code> (path "
      "to service-account JSON) in <code>fastlane/.env</code> or the environment.</p>"
      "<div class=\"publish-status-row\"><span class=\"publish-status publish-idle\">Ready</span>"
      "</div></div>"
      "<button class=\"btn btn-publish btn-publish-android\">🤖 Upload to Google Play</button>"
      "</div>");
  // Needed besides the markup above, which would look the same with disabled buttons.
  EXPECT_EQ(disabled_of(publish_buttons()), (std::vector<bool>{false, false}));
  // An empty log gives no log pane at all, not an empty box.
  EXPECT_FALSE(h_.exists(".publish-log"));
}

// Each phase is tried on one half while the other rests, then the other way round. A pane that
// read the wrong half's phase would fail one of the two passes.
TEST_F(PanesTest, PublishStatusAndButtonFollowEachHalfsOwnPhase) {
  struct Case {
    PublishPhase phase;
    std::string status;
    std::string app_store_button;
    std::string google_play_button;
    bool disabled;
  };
  // Only Running changes the button texts and disables the button; success and error offer the
  // upload again. The empty error keeps its sign and blank, "✕ ". The text "<b>{}</b>" must come
  // out escaped with its braces intact, so messages are shown as text and not read as markup or as
  // a format string.
  const std::vector<Case> cases = {
      {PublishPhase::Running,
       "<span class=\"spinner\"></span>"
       "<span class=\"publish-status publish-running\"> Uploading…</span>",
       "<span class=\"spinner\"></span> Uploading to App Store Connect…",
       "<span class=\"spinner\"></span> Uploading to Google Play…", true},
      {PublishPhase::Success,
       "<span class=\"publish-status publish-success\">✓ Uploaded successfully</span>",
       "🚀 Upload to App Store Connect", "🤖 Upload to Google Play", false},
      {PublishPhase::error("JWT error: bad key"),
       "<span class=\"publish-status publish-error\">✕ JWT error: bad key</span>",
       "🚀 Upload to App Store Connect", "🤖 Upload to Google Play", false},
      {PublishPhase::error(""), "<span class=\"publish-status publish-error\">✕ </span>",
       "🚀 Upload to App Store Connect", "🤖 Upload to Google Play", false},
      {PublishPhase::error("<b>{}</b>"),
       "<span class=\"publish-status publish-error\">✕ &lt;b&gt;{}&lt;/b&gt;</span>",
       "🚀 Upload to App Store Connect", "🤖 Upload to Google Play", false},
  };
  const std::string idle_row =
      "<div class=\"publish-status-row\"><span class=\"publish-status publish-idle\">Ready</span>"
      "</div>";
  // Joins the children's markup without the element's own tag, so the cases need to list only what
  // changes with the phase and not the fixed wrapper and classes.
  auto inner = [](const PageNode& n) {
    std::string out;
    for (const auto* child : n.children) out += child->html();
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // App Store half moves, Google Play half stays idle and enabled.
    s().android_publish_phase.set(AndroidPublishPhase::Idle);
    // Setting the state does not by itself promise a new page; settle() below brings the page up
    // to date before it is read.
    s().publish_phase.set(c.phase);
    h_.settle();
    EXPECT_EQ(inner(status_row(0)), c.status);
    EXPECT_EQ(status_row(1).html(), idle_row);
    EXPECT_EQ(inner(app_store_button()), c.app_store_button);
    EXPECT_EQ(app_store_button().disabled(), c.disabled);
    EXPECT_EQ(inner(google_play_button()), "🤖 Upload to Google Play");
    EXPECT_FALSE(google_play_button().disabled());

    // And the other way round.
    s().publish_phase.set(PublishPhase::Idle);
    // The two halves have separate phase types with the same kinds, so the case is carried over by
    // kind and text.
    s().android_publish_phase.set(AndroidPublishPhase{c.phase.kind, c.phase.text});
    h_.settle();
    EXPECT_EQ(inner(status_row(1)), c.status);
    EXPECT_EQ(status_row(0).html(), idle_row);
    EXPECT_EQ(inner(google_play_button()), c.google_play_button);
    EXPECT_EQ(google_play_button().disabled(), c.disabled);
    EXPECT_EQ(inner(app_store_button()), "🚀 Upload to App Store Connect");
    EXPECT_FALSE(app_store_button().disabled());
  }
}

// Walks through one log filled, both filled, and the first emptied again, to show that each pane
// depends on its own log alone.
TEST_F(PanesTest, PublishLogPanesShowWhileTheirLogsHoldLines) {
  s().publish_log.set({"🔑 Authenticating with App Store Connect…", "⚠️  No localization found",
                       "🎉 iOS screenshots uploaded"});
  h_.settle();
  ASSERT_EQ(h_.count(".publish-log"), 1u);
  // Right after the App Store button, before the divider.
  const auto parts = h_.find(".publish-panel").elements();
  // The six are info, button, log, divider, info and button. ASSERT stops the test here if the
  // count is off, since indexing below would otherwise run past the end.
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_TRUE(parts[2]->has_class("publish-log"));
  EXPECT_EQ(parts[2]->html(),
            "<div class=\"publish-log\"><p class=\"publish-log-label\">fastlane output:</p>"
            "<div class=\"log-scroll publish-log-scroll\">"
            "<p class=\"log-line\">🔑 Authenticating with App Store Connect…</p>"
            "<p class=\"log-line log-warn\">⚠️  No localization found</p>"
            "<p class=\"log-line\">🎉 iOS screenshots uploaded</p></div></div>");

  s().android_publish_log.set({"📦 Package: com.example", "🎉 Android screenshots uploaded"});
  h_.settle();
  // Fetched anew after the second settle, because parts describes the page before the Google Play
  // log was filled.
  const auto all = h_.find(".publish-panel").elements();
  // One more than before: the Google Play log comes last, at index 6, and the divider stays at 3,
  // behind the App Store log.
  ASSERT_EQ(all.size(), 7u);
  EXPECT_TRUE(all[3]->has_class("publish-divider"));
  EXPECT_EQ(all[6]->html(),
            "<div class=\"publish-log\"><p class=\"publish-log-label\">androidpublisher output:</p>"
            "<div class=\"log-scroll publish-log-scroll\">"
            "<p class=\"log-line\">📦 Package: com.example</p>"
            "<p class=\"log-line log-success\">🎉 Android screenshots uploaded</p></div></div>");

  // An emptied log takes its pane away again, so the one pane left must be Google Play's, as its
  // label proves.
  s().publish_log.set({});
  h_.settle();
  ASSERT_EQ(h_.count(".publish-log"), 1u);
  EXPECT_EQ(h_.find(".publish-log-label").text(), "androidpublisher output:");
}

// --- build pane ---

const std::vector<std::string> NORMAL_BUILD_BUTTONS = {
    "<button class=\"btn btn-build btn-build-ios\">📱 Build iOS IPA</button>",
    "<button class=\"btn btn-build btn-build-android\">📦 Build AAB (Google Play)</button>",
    "<button class=\"btn btn-build btn-build-android-secondary\">🐛 Build APK (Test Device)"
    "</button>"};

TEST_F(PanesTest, BuildPaneAtRest) {
  // The buttons' markup comes from the shared list, so this test and the phase tests below agree
  // on what a resting button looks like.
  EXPECT_EQ(html(".build-panel"),
            "<div class=\"build-panel\">"
            "<div class=\"build-status-row\"><span class=\"build-status build-idle\">Ready — "
            "scripts will be created in project folder if missing.</span></div>"
            "<div class=\"build-buttons\">"
            "<div class=\"build-platform-group\">"
            "<p class=\"build-platform-title build-ios-title\">iOS</p>" +
                NORMAL_BUILD_BUTTONS[0] +
                "</div>"
                "<div class=\"build-platform-group\">"
                "<p class=\"build-platform-title build-android-title\">Android</p>" +
                NORMAL_BUILD_BUTTONS[1] + NORMAL_BUILD_BUTTONS[2] + "</div></div></div>");
  EXPECT_EQ(disabled_of(build_buttons()), (std::vector<bool>{false, false, false}));
}

// The script name in the running phase picks the button that shows a spinner. Disabling does not
// depend on the name: with a script no button stands for, all three keep their normal text and are
// still disabled.
TEST_F(PanesTest, OnlyTheRunningScriptsButtonIsBusyAndAllAreDisabled) {
  struct Case {
    std::string script;
    std::vector<std::string> buttons;
  };
  const std::vector<Case> cases = {
      {"build_ios_distribution.sh",
       {"<button class=\"btn btn-build btn-build-ios\"><span class=\"spinner\"></span> Building "
        "IPA…</button>",
        NORMAL_BUILD_BUTTONS[1], NORMAL_BUILD_BUTTONS[2]}},
      {"build_android_release.sh",
       {NORMAL_BUILD_BUTTONS[0],
        "<button class=\"btn btn-build btn-build-android\"><span class=\"spinner\"></span> "
        "Building AAB…</button>",
        NORMAL_BUILD_BUTTONS[2]}},
      {"build_apk.sh",
       {NORMAL_BUILD_BUTTONS[0], NORMAL_BUILD_BUTTONS[1],
        "<button class=\"btn btn-build btn-build-android-secondary\"><span class=\"spinner "
        "spinner-dark\"></span> Building…</button>"}},
      // The name must match whole and in case.
      {"BUILD_APK.sh", NORMAL_BUILD_BUTTONS},
      {"build_apk.sh.bak", NORMAL_BUILD_BUTTONS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    s().build_phase.set(BuildPhase::running(c.script));
    h_.settle();
    EXPECT_EQ(h_.find(".build-status-row").html(),
              "<div class=\"build-status-row\"><span class=\"spinner\"></span>"
              "<span class=\"build-status build-running\"> Running " +
                  c.script + "…</span></div>");
    // NORMAL_BUILD_BUTTONS matches here even though the buttons are disabled, which is why the
    // next check asks for that state on its own.
    EXPECT_EQ(html_of(build_buttons()), c.buttons);
    EXPECT_EQ(disabled_of(build_buttons()), (std::vector<bool>{true, true, true}));
    // A build has nothing to do with the uploads.
    EXPECT_EQ(disabled_of(publish_buttons()), (std::vector<bool>{false, false}));
  }
}

TEST_F(PanesTest, FinishedBuildsShowTheirOutcomeWithEveryButtonEnabled) {
  struct Case {
    BuildPhase phase;
    std::string status;
  };
  // Success holds just the script name and the pane adds "completed successfully"; an error's text
  // is shown as it is after the sign, even when empty.
  const std::vector<Case> cases = {
      {BuildPhase::success("build_apk.sh"),
       "<span class=\"build-status build-success\">✓ build_apk.sh completed successfully</span>"},
      {BuildPhase::error("build_apk.sh exited with code 3"),
       "<span class=\"build-status build-error\">✕ build_apk.sh exited with code 3</span>"},
      {BuildPhase::error(""), "<span class=\"build-status build-error\">✕ </span>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    s().build_phase.set(c.phase);
    h_.settle();
    EXPECT_EQ(h_.find(".build-status-row").html(),
              "<div class=\"build-status-row\">" + c.status + "</div>");
    EXPECT_EQ(html_of(build_buttons()), NORMAL_BUILD_BUTTONS);
    EXPECT_EQ(disabled_of(build_buttons()), (std::vector<bool>{false, false, false}));
  }
}

TEST_F(PanesTest, BuildLogPaneShowsWhileTheLogHoldsLines) {
  // One line for each build rule: plain notes, the word "warning", the signs ❌ and ✅ at the start,
  // and ✗, which means an error only in the publish panes.
  s().build_log.set({"📝 Created build_apk.sh", "▶ Running build_apk.sh…", "  Compiling foo",
                     "warning: unused", "❌ failed", "✅ Package name appears correct.",
                     "✗ not a build sign"});
  h_.settle();
  const auto parts = h_.find(".build-panel").elements();
  // Status row, button groups and log, in this order; without log lines there are just the first
  // two.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2]->html(),
            "<div class=\"publish-log\"><p class=\"publish-log-label\">Output:</p>"
            "<div class=\"log-scroll publish-log-scroll build-log-scroll\">"
            "<p class=\"log-line\">📝 Created build_apk.sh</p>"
            "<p class=\"log-line\">▶ Running build_apk.sh…</p>"
            "<p class=\"log-line\">  Compiling foo</p>"
            "<p class=\"log-line log-warn\">warning: unused</p>"
            "<p class=\"log-line log-error\">❌ failed</p>"
            "<p class=\"log-line log-success\">✅ Package name appears correct.</p>"
            "<p class=\"log-line\">✗ not a build sign</p></div></div>");
  s().build_log.set({});
  h_.settle();
  EXPECT_FALSE(h_.exists(".publish-log"));
}

// --- the buttons start the runs ---

TEST_F(PanesTest, AppStoreButtonWithoutCredentialsEndsWithTheMissingKeyError) {
  // Even a value in the process environment is overridden by the project's empty one.
  ::setenv("APP_STORE_CONNECT_API_KEY_KEY_ID", "from-the-shell", 1);
  write_file(project_dir_ / ".env", "APP_STORE_CONNECT_API_KEY_KEY_ID=\n");
  // Both logs are filled so that the click can be seen to clear the App Store's own and leave the
  // other alone.
  s().publish_log.set({"an old line"});
  s().android_publish_log.set({"a Google Play line"});
  h_.settle();

  h_.click(app_store_button());
  h_.settle();
  ::unsetenv("APP_STORE_CONNECT_API_KEY_KEY_ID");

  EXPECT_EQ(s().publish_phase.peek(),
            PublishPhase::error("Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env"));
  // Starting an upload brings its tab to the front, even when the run ends at its first check.
  EXPECT_EQ(s().output_tab.peek(), OutputTab::Publish);
  EXPECT_TRUE(s().publish_log.peek().empty());
  EXPECT_EQ(status_row(0).elements().at(0)->html(),
            "<span class=\"publish-status publish-error\">✕ Missing "
            "APP_STORE_CONNECT_API_KEY_KEY_ID in .env</span>");
  EXPECT_FALSE(app_store_button().disabled());
  // The Google Play half is untouched.
  EXPECT_EQ(s().android_publish_phase.peek(), AndroidPublishPhase::Idle);
  // One label is left because the App Store log was emptied and its pane went with it.
  EXPECT_EQ(h_.find_all(".publish-log-label").size(), 1u);
  EXPECT_EQ(h_.find(".publish-log-label").text(), "androidpublisher output:");
}

// SetUp unset the key and put an empty .env in the work folder, so the run ends at the key check.
// It still clears its old log and switches the tab, and it leaves the App Store half idle.
TEST_F(PanesTest, GooglePlayButtonWithoutKeyEndsWithTheMissingKeyError) {
  s().android_publish_log.set({"an old line"});
  h_.settle();

  h_.click(google_play_button());
  h_.settle();

  // The line break is part of the phase's text, so the comparison covers it too.
  EXPECT_EQ(s().android_publish_phase.peek(),
            AndroidPublishPhase::error(
                "Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it to the path of your Google "
                "service-account JSON file in fastlane/.env or export it before launching the "
                "app."));
  EXPECT_EQ(s().output_tab.peek(), OutputTab::Publish);
  EXPECT_TRUE(s().android_publish_log.peek().empty());
  EXPECT_FALSE(h_.exists(".publish-log"));
  EXPECT_FALSE(google_play_button().disabled());
  EXPECT_EQ(s().publish_phase.peek(), PublishPhase::Idle);
}

TEST_F(PanesTest, BuildButtonsWithoutConfigurationShowTheCheckError) {
  const std::string config_error =
      "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the Build "
      "Config card.";
  // Unlike an upload, a build stopped by its configuration check leaves the log as it was; the
  // last expectation in the loop relies on this line.
  s().build_log.set({"kept from the last build"});
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Tab and phase are put back for every button. Otherwise the result of the first click would
    // satisfy the checks for the second and third, even if those did nothing.
    s().output_tab.set(OutputTab::Progress);
    s().build_phase.set(BuildPhase::Idle);
    h_.settle();
    h_.click(*build_buttons().at(i));
    h_.settle();
    EXPECT_EQ(s().build_phase.peek(), BuildPhase::error(config_error));
    EXPECT_EQ(s().output_tab.peek(), OutputTab::Build);
    EXPECT_EQ(h_.find(".build-status-row").elements().at(0)->html(),
              "<span class=\"build-status build-error\">✕ " + config_error + "</span>");
    EXPECT_EQ(disabled_of(build_buttons()), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(h_.find(".build-log-scroll").text(), "kept from the last build");
  }
  // The check fails before any work is started, so no task may be left behind after three clicks.
  EXPECT_EQ(h_.running_tasks(), 0u);
}

TEST_F(PanesTest, IpaButtonNeedsTheSigningSettings) {
  // These three values are enough to pass the configuration check, so the run gets as far as the
  // signing check.
  s().project.update([](ProjectState& p) {
    p.app_name = "Demo";
    p.project_slug = "demo";
    p.ios_bundle_id = "com.example.demo";
  });
  // Only one of the two signing settings is given, which shows that an identity without a
  // provisioning profile is still refused.
  s().settings.update([](Settings& st) { st.apple_identity = "Apple Distribution: Example"; });
  h_.settle();
  h_.click(*build_buttons().at(0));
  h_.settle();
  EXPECT_EQ(s().build_phase.peek(),
            BuildPhase::error("Apple Identity and Provisioning Profile are required for iOS. Set "
                              "them in ⚙ Settings."));
  EXPECT_EQ(s().output_tab.peek(), OutputTab::Build);
}

// A whole build through the APK button, with a stand-in for the build tool on PATH.
TEST_F(PanesTest, ApkButtonRunsTheScriptAndShowsItsOutputAndExitCode) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  write_file(bin / "dx",
             "#!/bin/sh\n"
             "echo '  Compiling demo'\n"
             "printf '\\033[33mwarning\\033[0m: unused variable\\n'\n"
             "echo '   '\n"
             "exit 3\n");
  // The file is created without the right to execute; without this the search along PATH would
  // pass over it.
  fs::permissions(bin / "dx", fs::perms::owner_all);
  // Copied into a string before setenv, which may make the pointer from getenv invalid; an unset
  // PATH becomes an empty text. The bin folder is then put in front, so this dx is found before an
  // installed one.
  const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // An Android bundle ID alone satisfies the check for at least one, and an APK build asks for no
  // signing settings.
  s().project.update([](ProjectState& p) {
    p.app_name = "Demo";
    p.project_slug = "demo";
    p.android_bundle_id = "com.example.demo";
  });
  s().build_log.set({"from the last build"});
  h_.settle();

  // There is no settle after this click: the tab switch and the clearing of the old log must have
  // happened by the time the click returns, before the script's output arrives.
  h_.click(*build_buttons().at(2));
  EXPECT_EQ(s().output_tab.peek(), OutputTab::Build);
  EXPECT_EQ(std::ranges::count(s().build_log.peek(), "from the last build"), 0);
  // The script runs as a real process, so the test waits for the phase to leave Running, for at
  // most 60 seconds. The result is kept and not asserted at once, so that PATH can be restored
  // first.
  const bool ended = h_.run_until([&] { return !(s().build_phase.peek() == BuildPhase::Running); },
                                  std::chrono::seconds(60));
  h_.settle();
  ::setenv("PATH", old_path.c_str(), 1);
  // A failed ASSERT returns from the test on the spot, so it stands after PATH has been put back.
  ASSERT_TRUE(ended);

  EXPECT_EQ(s().build_phase.peek(), BuildPhase::error("build_apk.sh exited with code 3"));
  EXPECT_EQ(h_.find(".build-status-row").elements().at(0)->html(),
            "<span class=\"build-status build-error\">✕ build_apk.sh exited with code 3</span>");
  EXPECT_EQ(disabled_of(build_buttons()), (std::vector<bool>{false, false, false}));
  const auto lines = h_.find_all(".build-log-scroll p");
  // Collects from the first line containing "Running" to the end. Lines before it, such as notes
  // on created files, are not pinned down by this test.
  std::vector<std::string> tail;
  for (const auto* line : lines)
    if (line->text().find("Running") != std::string::npos || !tail.empty())
      tail.push_back(line->html());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "<p class=\"log-line\">▶ Running build_apk.sh…</p>",
                      "<p class=\"log-line\">  Compiling demo</p>",
                      "<p class=\"log-line log-warn\">warning: unused variable</p>",
                  }));
  // The script was created in the project folder by the run, and it stays there after a failed
  // build.
  EXPECT_TRUE(fs::exists(project_dir_ / "build_apk.sh"));
}

}  // namespace
}  // namespace qf
