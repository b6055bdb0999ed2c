#pragma once
// The Publish and Build tabs of the output panel: the App Store Connect and Google Play halves with
// their statuses, upload buttons and logs, and the build status, the three build buttons and the
// build log. The panes only read the screen's state; their buttons call the start handlers of the
// runs, which set the phases, clear the logs and switch the tab.

#include <string>
#include <string_view>
#include <vector>

#include "model/activity.h"
#include "platform/webui/element.h"
#include "platform/webui/signal.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_publish_pane(ProjectScreen& s);
webui::Node render_build_pane(ProjectScreen& s);

// The logs whose lines are coloured by what they say.
enum class LogPane { AppStore, GooglePlay, Build };

// The class of one line of a pane's log: "log-line", or "log-line" with "log-error", "log-warn" or
// "log-success". Words are found in the fully lower-cased line, signs only at its very start.
std::string_view log_line_class(LogPane pane, std::string_view line);

// One `p` per line, in log order, holding the line exactly as stored.
std::vector<webui::Node> render_ios_publish_log(const ActivityLog& log);
std::vector<webui::Node> render_android_publish_log(const ActivityLog& log);
std::vector<webui::Node> render_build_log(const ActivityLog& log);

// A log pane: a `div` with `scroll_class` holding one line element per log line, inside a
// `div` "publish-log" under its label when there is one. While the log is empty it shows a
// `p` "output-empty" with `empty_text`, or nothing when there is none.
struct LogViewProps {
  webui::Signal<ActivityLog> log;
  webui::Node (*line)(const std::string& line) = nullptr;
  std::string_view label;
  std::string_view scroll_class;
  const char* empty_text = nullptr;
  bool operator==(const LogViewProps&) const = default;
};
// The pane is a component of its own that keeps the lines it has placed, so a line added to the
// log renders only the pane, builds only that line and sends only it to the page.
webui::Node log_view(LogViewProps props);

// The build buttons' click handlers: run_build_script with their script and the screen's handles.
void build_ios_ipa(const ProjectScreen& s);
void build_android_aab(const ProjectScreen& s);
void build_android_apk(const ProjectScreen& s);

}  // namespace qf
