#pragma once
// The Publish and Build tabs of the output panel: the App Store Connect and Google Play halves with
// their statuses, upload buttons and logs, and the build status, the three build buttons and the
// build log. The panes only read the screen's state; their buttons call the start handlers of the
// runs, which set the phases, clear the logs and switch the tab.

#include <string_view>
#include <vector>

#include "model/activity.h"
#include "platform/webui/element.h"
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

// The build buttons' click handlers: run_build_script with their script and the screen's handles.
void build_ios_ipa(const ProjectScreen& s);
void build_android_aab(const ProjectScreen& s);
void build_android_apk(const ProjectScreen& s);

}  // namespace qf
