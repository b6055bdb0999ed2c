#include "ui/project_view.h"

#include <utility>

#include "model/project_state.h"
#include "platform/encoding/encoding.h"
#include "platform/webui/element.h"
#include "ui/app.h"
#include "ui/build_config_card.h"
#include "ui/export_settings_card.h"
#include "ui/generation_sections.h"
#include "ui/logo_card.h"
#include "ui/output_panel.h"
#include "ui/screenshots_card.h"
#include "ui/settings_popup.h"

namespace qf {

namespace {

namespace fs = std::filesystem;
using webui::el;
using webui::Node;

// Eight teeth around (10, 10) reaching out to about 8, and a hole of radius 3 (drawn the other
// way round, so it stays open under either fill rule).
constexpr const char* GEAR_PATH =
    "M15.93 8.19 L17.90 8.75 L17.90 11.25 L15.93 11.81 L15.47 12.91 L16.47 14.70 L14.70 16.47 "
    "L12.91 15.47 L11.81 15.93 L11.25 17.90 L8.75 17.90 L8.19 15.93 L7.09 15.47 L5.30 16.47 "
    "L3.53 14.70 L4.53 12.91 L4.07 11.81 L2.10 11.25 L2.10 8.75 L4.07 8.19 L4.53 7.09 L3.53 5.30 "
    "L5.30 3.53 L7.09 4.53 L8.19 4.07 L8.75 2.10 L11.25 2.10 L11.81 4.07 L12.91 4.53 L14.70 3.53 "
    "L16.47 5.30 L15.47 7.09Z M13 10A3 3 0 1 0 7 10A3 3 0 1 0 13 10Z";

Node gear_icon() {
  return el("svg")
      .attr("width", "20")
      .attr("height", "20")
      .attr("viewBox", "0 0 20 20")
      .attr("fill", "currentColor")(el("path").attr("fill-rule", "evenodd").attr("d", GEAR_PATH));
}

}  // namespace

bool memoize_project_view_props(const ProjectViewProps& a, const ProjectViewProps& b) {
  return same_path(a.project_path, b.project_path);
}

ProjectView::ProjectView(ProjectViewProps props)
    : WithProps(std::move(props)), screen_(make_screen(props_.project_path)) {
  effect([this] { lock_body_scroll(); });
  effect([this] { autoscroll_logs(); });
}

// The settings dialog is modal, so the page under it must not scroll.
void ProjectView::lock_body_scroll() {
  restarts_.read();
  run_js_task(screen_.show_settings.read() ? LOCK_BODY_SCROLL_JS : UNLOCK_BODY_SCROLL_JS);
}

// Every visible log pane follows its last line.
void ProjectView::autoscroll_logs() {
  restarts_.read();
  screen_.progress_log.read();
  screen_.publish_log.read();
  screen_.android_publish_log.read();
  screen_.build_log.read();
  scroll_logs_task();
}

// The page evaluates the snippet; its result is dropped and a failure has no effect.
void ProjectView::run_js_task(std::string code) const {
  run_js(std::move(code));
}

// The page lays the new lines out first, hence the script's own short delay.
void ProjectView::scroll_logs_task() const {
  run_js_task(SCROLL_LOGS_JS);
}

void ProjectView::go_back() {
  props().on_back();
}

void ProjectView::toggle_settings() {
  screen_.show_settings.update([](bool& shown) { shown = !shown; });
}

void ProjectView::close_settings() {
  screen_.show_settings.set(false);
}

ProjectScreen ProjectView::make_screen(const fs::path& project_path) {
  ProjectState project = load_project_state(project_path);
  std::string first_locale = project.locales.empty() ? "en-US" : project.locales.front();
  return ProjectScreen{
      .project_path = project_path,
      .settings = settings_,
      .project = webui::Signal<ProjectState>(std::move(project)),
      .app_phase = webui::Signal<AppPhase>(AppPhase::Idle),
      .progress_log = {},
      .show_settings = webui::Signal<bool>(false),
      .output_tab = webui::Signal<OutputTab>(OutputTab::Progress),
      .active_locale = webui::Signal<std::string>(std::move(first_locale)),
      .lang_picker_open = webui::Signal<bool>(false),
      .publish_phase = webui::Signal<PublishPhase>(PublishPhase::Idle),
      .publish_log = {},
      .android_publish_phase = webui::Signal<AndroidPublishPhase>(AndroidPublishPhase::Idle),
      .android_publish_log = {},
      .build_phase = webui::Signal<BuildPhase>(BuildPhase::Idle),
      .build_log = {},
      .save_error = {},
      .refused_paths = {},
      .tasks = &task_scope(),
  };
}

bool ProjectView::receive_props(ProjectViewProps next) {
  props_.on_back = std::move(next.on_back);
  if (memoize_project_view_props(props_, next)) return false;
  // Another folder is another project: keeping this record would save it into that folder. The
  // screen starts over as if opened afresh, and what ran for the old folder is abandoned.
  props_.project_path = std::move(next.project_path);
  task_scope().cancel();
  screen_ = make_screen(props_.project_path);
  restarts_.update([](std::uint64_t& n) { ++n; });
  return true;
}

Node ProjectView::render_header() {
  const fs::path& path = screen_.project_path;
  return el("div").cls("header-row")(
      el("div").cls("header-left")(
          el("button")
              .cls("btn btn-icon btn-back")
              .attr("title", "Back to project picker")
              .on_click([this] { go_back(); })("‹"),
          el("div")(el("h1")(folder_display_name(path)),
                    el("p").cls("subtitle")(path_display(screen_.out_dir())))),
      el("button").cls("btn btn-icon").attr("title", "Settings").on_click([this] {
        toggle_settings();
      })(gear_icon()));
}

Node ProjectView::render() {
  ProjectScreen& s = screen_;
  const auto& save_error = s.save_error.read();
  const auto& refused_paths = s.refused_paths.read();
  return el("div").cls("app-container")(
      render_header(),
      webui::when(save_error.has_value(), [&] { return el("p").cls("save-error")(*save_error); }),
      webui::when(refused_paths.has_value(),
                  [&] { return el("p").cls("path-error")(*refused_paths); }),
      webui::when(s.show_settings.read(),
                  [&] {
                    return webui::child<SettingsPopup>(
                        SettingsPopupProps{[this] { close_settings(); }});
                  }),
      render_build_config_card(s), render_logo_card(s, dialogs_), render_export_settings_card(s),
      render_screenshots_card(s, dialogs_), render_ai_theme_card(s), render_generate_row(s),
      render_error_card(s), render_output_panel(s));
}

}  // namespace qf
