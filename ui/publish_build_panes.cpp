/*
 * Turns the screen's publish and build state into two panes, and starts uploads and build scripts
 * from the buttons in them. Rendering reads a phase signal, picks the status row and button look
 * from constant tables, and passes the log signal unread to a log component that classifies and
 * places its lines. A click goes the other way: the handler peeks at the project as it stands then
 * and starts a task in the screen's scope with handles to the phase, log and output tab signals.
 * What is written through those handles is what the next render shows.
 */
#include "ui/publish_build_panes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "platform/webui/component.h"
#include "publish/android_publish.h"
#include "publish/ios_publish.h"
#include "tooling/build_task.h"
#include "tooling/text_case.h"

namespace qf {

namespace {

using webui::el;
using webui::Node;

// --- Line classes ---------------------------------------------------------------------------

constexpr std::string_view LINE = "log-line";
constexpr std::string_view ERROR_LINE = "log-line log-error";
constexpr std::string_view WARN_LINE = "log-line log-warn";
constexpr std::string_view SUCCESS_LINE = "log-line log-success";

// Contains searches the lower-cased line, while BeginsWith looks at the line as it was written.
enum class Test { Contains, BeginsWith };

struct LineRule {
  Test test;
  // An upper-case letter in a Contains word could not match, because the line is lowered first.
  // Leaving the variation selector off a sign lets one rule match the sign both with and without
  // it.
  std::string_view what;  // a lower-case word, or a sign (without its variation selector)
  std::string_view cls;
};

// Tried in order; the first that holds decides.
constexpr std::array<LineRule, 4> APP_STORE_RULES{{
    {Test::Contains, "error", ERROR_LINE},
    {Test::BeginsWith, "\u2717", ERROR_LINE},  // ✗
    {Test::Contains, "warning", WARN_LINE},
    {Test::BeginsWith, "\u26A0", WARN_LINE},  // ⚠
}};
// There is no warning rule here, so a line such as "Warning: slow" keeps the plain class.
constexpr std::array<LineRule, 4> GOOGLE_PLAY_RULES{{
    {Test::Contains, "error", ERROR_LINE},
    {Test::BeginsWith, "\u2717", ERROR_LINE},        // ✗
    {Test::BeginsWith, "\u2705", SUCCESS_LINE},      // ✅
    {Test::BeginsWith, "\U0001F389", SUCCESS_LINE},  // 🎉
}};
// The word rules outrank the signs: "✅ Done, 0 errors" contains "error" and is coloured as an
// error, although it begins with a success sign.
constexpr std::array<LineRule, 6> BUILD_RULES{{
    {Test::Contains, "error", ERROR_LINE},
    {Test::BeginsWith, "\u274C", ERROR_LINE},  // ❌
    {Test::Contains, "warning", WARN_LINE},
    {Test::BeginsWith, "\u26A0", WARN_LINE},         // ⚠
    {Test::BeginsWith, "\u2705", SUCCESS_LINE},      // ✅
    {Test::BeginsWith, "\U0001F389", SUCCESS_LINE},  // 🎉
}};

std::span<const LineRule> rules_of(LogPane pane) {
  switch (pane) {
    case LogPane::AppStore:
      return APP_STORE_RULES;
    case LogPane::GooglePlay:
      return GOOGLE_PLAY_RULES;
    case LogPane::Build:
      return BUILD_RULES;
  }
  // Reached only by a value outside the enumerators. The empty span then matches no rule, and the
  // line gets the plain class.
  return {};
}

// Build logs can hold many thousands of lines and are rendered whole on every drain, so plain
// ASCII lines skip the full case mapping (which leaves them as ASCII lower-casing would).
std::string lower(std::string_view line) {
  // In UTF-8 every byte of a non-ASCII character has its high bit set, so one such byte sends the
  // line to the full mapping. The mask gives the same answer whether char is signed or not.
  const bool ascii = std::ranges::all_of(line, [](char c) { return (c & 0x80) == 0; });
  if (!ascii) return to_lower_unicode(line);
  std::string out(line);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The pane is a template argument rather than a parameter, so that each instance is a plain
// function fitting the Node (*)(const std::string&) pointers in the tables and log props.
template <LogPane pane>
Node log_line(const std::string& line) {
  return el("p").cls(log_line_class(pane, line))(line);
}

// Builds a node for every line on each call, unlike LogView, which keeps the ones it has placed.
std::vector<Node> render_log(Node (*line)(const std::string&), const ActivityLog& log) {
  std::vector<Node> lines;
  lines.reserve(log.size());
  for (const auto& text : log) lines.push_back(line(text));
  return lines;
}

// Shows a growing log without rebuilding it. Between renders lines_ holds the nodes for the first
// lines_.size() lines of followed_, as of replacement count replacements_; the three fields must
// change together to keep that true.
class LogView : public webui::WithProps<LogViewProps> {
 public:
  using WithProps::WithProps;

  Node render() override {
    const auto& p = props();
    const ActivityLog& log = p.log.read();
    // Lines only ever join the end of a log until it is replaced as a whole (when its activity
    // starts again); anything else means the lines placed so far are not its lines any more.
    if (!(followed_ == p.log) || p.log.replacements() != replacements_ ||
        log.size() < lines_.size()) {
      // The size test alone is not enough: with 10 lines placed and a new log of 40, it would keep
      // 10 stale lines and add 30. The replacement count catches that case.
      lines_.clear();
      followed_ = p.log;
      replacements_ = p.log.replacements();
    }
    // Starts at the first line not yet placed: with 200 placed and 203 in the log, only indexes
    // 200 to 202 become nodes. After a reset it starts from 0.
    for (std::size_t i = lines_.size(); i < log.size(); ++i) lines_.append(p.line(log[i]));
    // An empty log shows neither label nor scroll box, just the empty text if one was given.
    if (log.empty()) {
      return p.empty_text != nullptr ? Node(el("p").cls("output-empty")(p.empty_text)) : Node();
    }
    Node scroll = el("div").cls(p.scroll_class)(lines_.node());
    if (p.label.empty()) return scroll;
    return el("div").cls("publish-log")(el("p").cls("publish-log-label")(p.label),
                                        std::move(scroll));
  }

 private:
  webui::AppendList lines_;
  webui::Signal<ActivityLog> followed_;
  std::uint64_t replacements_ = 0;
};

Node spinner(std::string_view cls = "spinner") {
  return el("span").cls(cls);
}

// --- Statuses -------------------------------------------------------------------------------

// One row per phase, in the order of the phase's kinds; "{}" takes the text the phase carries.
struct StatusLook {
  bool spinner;
  std::string_view cls;
  // Parsed at run time, so a malformed pattern throws when its status is rendered, and a literal
  // brace must be doubled. Patterns without "{}" ignore the phase's text, as fmt accepts unused
  // arguments.
  std::string_view pattern;
};

// Serves both upload halves, so the kinds of both publish phases must keep this order. An error
// carrying "No key" reads "✕ No key".
constexpr std::array<StatusLook, 4> PUBLISH_STATUS{{
    {false, "publish-status publish-idle", "Ready"},
    {true, "publish-status publish-running", " Uploading…"},
    {false, "publish-status publish-success", "✓ Uploaded successfully"},
    {false, "publish-status publish-error", "✕ {}"},
}};

// The carried text depends on the kind: while running it is the script's name, giving " Running
// build_apk.sh…".
constexpr std::array<StatusLook, 4> BUILD_STATUS{{
    {false, "build-status build-idle",
     "Ready — scripts will be created in project folder if missing."},
    {true, "build-status build-running", " Running {}…"},
    {false, "build-status build-success", "✓ {} completed successfully"},
    {false, "build-status build-error", "✕ {}"},
}};

template <class Phase>
Node status(std::string_view row_class, const std::array<StatusLook, 4>& looks,
            const Phase& phase) {
  // The kind is the row index. at() throws for a kind beyond the four rows instead of reading past
  // the table.
  const StatusLook& look = looks.at(static_cast<std::size_t>(phase.kind));
  return el("div").cls(row_class)(
      webui::when(look.spinner, [] { return spinner(); }),
      el("span").cls(look.cls)(fmt::format(fmt::runtime(look.pattern), phase.text)));
}

// --- Publish pane ---------------------------------------------------------------------------

struct UploadLook {
  std::string_view button_class;
  std::string_view busy_text;
  std::string_view label;
  std::string_view log_label;
  Node (*line)(const std::string&);
};

constexpr UploadLook APP_STORE_UPLOAD{"btn btn-publish", " Uploading to App Store Connect…",
                                      "🚀 Upload to App Store Connect",
                                      "fastlane output:", log_line<LogPane::AppStore>};
constexpr UploadLook GOOGLE_PLAY_UPLOAD{"btn btn-publish btn-publish-android",
                                        " Uploading to Google Play…", "🤖 Upload to Google Play",
                                        "androidpublisher output:", log_line<LogPane::GooglePlay>};

// "log-scroll" is the class SCROLL_LOGS_JS selects; without it the pane would stop following its
// last line.
constexpr std::string_view PUBLISH_SCROLL = "log-scroll publish-log-scroll";

Node app_store_description() {
  return el("p").cls("publish-desc")(
      "Upload screenshots to App Store Connect via ", el("strong")("fastlane upload_screenshots"),
      ". Make sure you have generated screenshots first and set ",
      el("code")("APP_STORE_CONNECT_API_KEY_*"), " environment variables.");
}

Node google_play_description() {
  return el("p").cls("publish-desc")(
      "Upload Android screenshots to Google Play via ", el("strong")("androidpublisher v3"),
      ". Set ", el("code")("GOOGLE_PLAY_JSON_KEY"), " (path to service-account JSON) in ",
      el("code")("fastlane/.env"), " or the environment.");
}

// One half: description and status, the upload button, and the log while it has lines. Each half
// looks at its own phase only.
template <class Phase, class Start>
Node upload_half(Node description, const UploadLook& look, const Phase& phase,
                 const webui::Signal<ActivityLog>& log, Start start) {
  // Disabling the button while its upload runs keeps a second click from starting another. The
  // other half's button is unaffected.
  const bool running = phase == Phase::Running;
  auto content =
      running ? webui::fragment_of(spinner(), look.busy_text) : webui::fragment_of(look.label);
  return webui::fragment_of(
      el("div").cls("publish-info")(std::move(description),
                                    status("publish-status-row", PUBLISH_STATUS, phase)),
      el("button")
          .cls(look.button_class)
          .disabled(running)
          .on_click(std::move(start))(std::move(content)),
      log_view({log, look.line, look.log_label, PUBLISH_SCROLL}));
}

// Peeks at the project and settings on the click, so the upload gets their current values and not
// those of the last render.
void upload_to_app_store(const ProjectScreen& s) {
  start_ios_publish(s.project_path, s.project.peek(), s.settings.peek(),
                    IosPublishStates{s.publish_phase, s.publish_log, s.output_tab}, *s.tasks);
}

// Passes the project signal along with the peeked record, so the task also holds a handle to the
// live project.
void upload_to_google_play(const ProjectScreen& s) {
  AndroidPublishStates states;
  states.phase = s.android_publish_phase;
  states.log = s.android_publish_log;
  states.output_tab = s.output_tab;
  states.project = s.project;
  start_android_publish(s.project_path, s.project.peek(), std::move(states), *s.tasks);
}

// --- Build pane -----------------------------------------------------------------------------

struct BuildButton {
  std::string_view button_class;
  void (*handler)(const ProjectScreen&);
  // Used twice: as the script to run and as the name compared with the running phase's text. Both
  // uses must see the same string, or the running button would not show its spinner.
  std::string_view script;
  std::string_view label;
  std::string_view spinner_class;
  std::string_view busy_text;
};

constexpr BuildButton IPA_BUTTON{
    .button_class = "btn btn-build btn-build-ios",
    .handler = build_ios_ipa,
    .script = "build_ios_distribution.sh",
    .label = "📱 Build iOS IPA",
    .spinner_class = "spinner",
    .busy_text = " Building IPA…",
};
constexpr BuildButton AAB_BUTTON{
    .button_class = "btn btn-build btn-build-android",
    .handler = build_android_aab,
    .script = "build_android_release.sh",
    .label = "📦 Build AAB (Google Play)",
    .spinner_class = "spinner",
    .busy_text = " Building AAB…",
};
constexpr BuildButton APK_BUTTON{
    .button_class = "btn btn-build btn-build-android-secondary",
    .handler = build_android_apk,
    .script = "build_apk.sh",
    .label = "🐛 Build APK (Test Device)",
    .spinner_class = "spinner spinner-dark",
    .busy_text = " Building…",
};

void run_build(const ProjectScreen& s, std::string_view script) {
  run_build_script(std::string(script), s.project_path, s.project.peek(), s.settings.peek(),
                   build_view(s.build_phase, s.build_log, s.output_tab), *s.tasks);
}

// Every build button is disabled while any script runs; only the running one shows it.
Node build_button(const ProjectScreen& s, const BuildPhase& phase, const BuildButton& b) {
  const bool running = phase == BuildPhase::Running;
  // With "build_apk.sh" running, the APK button shows its spinner and " Building…", while the IPA
  // and AAB buttons are disabled but keep their labels.
  const bool mine = running && phase.text == b.script;
  auto content = mine ? webui::fragment_of(spinner(b.spinner_class), b.busy_text)
                      : webui::fragment_of(b.label);
  // The handler runs after this render has returned, so it holds its own copy of the screen. The
  // copied signals share their values with the original, and the copied tasks pointer relies on
  // the scope outliving the handler.
  return el("button").cls(b.button_class).disabled(running).on_click([s, handler = b.handler] {
    handler(s);
  })(std::move(content));
}

Node platform_group(std::string_view title_class, std::string_view title, Node buttons) {
  return el("div").cls("build-platform-group")(el("p").cls(title_class)(title), std::move(buttons));
}

}  // namespace

// The first matching rule wins: "⚠ Error: disk full" in the build pane matches "error" before the
// warning sign is tried. Signs must be the very first bytes, so an indented "  ✅ Done" stays
// plain. The returned view points at a string literal and does not depend on the line.
std::string_view log_line_class(LogPane pane, std::string_view line) {
  const std::string lowered = lower(line);
  for (const LineRule& rule : rules_of(pane)) {
    const bool holds = rule.test == Test::Contains ? lowered.find(rule.what) != std::string::npos
                                                   : line.starts_with(rule.what);
    if (holds) return rule.cls;
  }
  return LINE;
}

std::vector<Node> render_ios_publish_log(const ActivityLog& log) {
  return render_log(log_line<LogPane::AppStore>, log);
}
std::vector<Node> render_android_publish_log(const ActivityLog& log) {
  return render_log(log_line<LogPane::GooglePlay>, log);
}
std::vector<Node> render_build_log(const ActivityLog& log) {
  return render_log(log_line<LogPane::Build>, log);
}

// The log is a component of its own because the placed lines have to be kept from one render to
// the next.
Node log_view(LogViewProps props) {
  return webui::child<LogView>(std::move(props));
}

// This and the next two handlers take their script from the button's own table row, which keeps
// the name that is run equal to the name build_button compares.
void build_ios_ipa(const ProjectScreen& s) {
  run_build(s, IPA_BUTTON.script);
}
void build_android_aab(const ProjectScreen& s) {
  run_build(s, AAB_BUTTON.script);
}
void build_android_apk(const ProjectScreen& s) {
  run_build(s, APK_BUTTON.script);
}

// Reads both phases but hands the logs on as signals, leaving LogView to read them.
Node render_publish_pane(ProjectScreen& s) {
  return el("div").cls("publish-panel")(
      upload_half(app_store_description(), APP_STORE_UPLOAD, s.publish_phase.read(), s.publish_log,
                  [s] { upload_to_app_store(s); }),
      el("hr").cls("publish-divider"),
      upload_half(google_play_description(), GOOGLE_PLAY_UPLOAD, s.android_publish_phase.read(),
                  s.android_publish_log, [s] { upload_to_google_play(s); }));
}

// One phase reference serves the status row and all three buttons, so they agree within a render.
Node render_build_pane(ProjectScreen& s) {
  const BuildPhase& phase = s.build_phase.read();
  return el("div").cls("build-panel")(
      status("build-status-row", BUILD_STATUS, phase),
      el("div").cls("build-buttons")(
          platform_group("build-platform-title build-ios-title", "iOS",
                         build_button(s, phase, IPA_BUTTON)),
          platform_group("build-platform-title build-android-title", "Android",
                         webui::fragment_of(build_button(s, phase, AAB_BUTTON),
                                            build_button(s, phase, APK_BUTTON)))),
      log_view({s.build_log, log_line<LogPane::Build>,
                "Output:", "log-scroll publish-log-scroll build-log-scroll"}));
}

}  // namespace qf
