#pragma once
// The project screen: the header with the way back and the settings gear, the cards that edit the
// open project, the generation controls and the output panel. It owns the screen's state
// (ProjectScreen) and every task started from it, so leaving the screen drops both.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "model/settings.h"
#include "platform/dialogs/dialogs.h"
#include "platform/webui/component.h"
#include "platform/webui/signal.h"
#include "ui/project_screen.h"

namespace qf {

struct ProjectViewProps {
  std::filesystem::path project_path;
  std::function<void()> on_back;
};

// Equal when the paths are the same folder by their components (a doubled or trailing separator
// makes no difference). Callbacks cannot be compared, so they never make props differ: the screen
// takes the new one over on every render of its parent.
bool memoize_project_view_props(const ProjectViewProps& a, const ProjectViewProps& b);

// The script texts the screen's two effects evaluate in the page.
inline constexpr const char* LOCK_BODY_SCROLL_JS = "document.body.style.overflow = 'hidden';";
inline constexpr const char* UNLOCK_BODY_SCROLL_JS = "document.body.style.overflow = '';";
// The logs follow their end from a timer, not in an animation frame: a page busy painting (a
// software renderer, say) can go seconds without a frame while the lines keep coming.
inline constexpr const char* SCROLL_LOGS_JS =
    "setTimeout(() => { for (const el of document.querySelectorAll('.log-scroll')) "
    "el.scrollTop = el.scrollHeight; }, 50);";

// Uses the shared contexts webui::Signal<Settings> and Dialogs.
class ProjectView : public webui::WithProps<ProjectViewProps> {
 public:
  explicit ProjectView(ProjectViewProps props);
  webui::Node render() override;
  // Takes the new callback; another folder starts the screen over on that folder.
  bool receive_props(ProjectViewProps next) override;

  const ProjectScreen& screen() const { return screen_; }

 private:
  ProjectScreen make_screen(const std::filesystem::path& project_path);
  webui::Node render_header();
  void go_back();
  void toggle_settings();
  void close_settings();
  // The two effects and the scripts they have the page evaluate.
  void lock_body_scroll();
  void autoscroll_logs();
  void run_js_task(std::string code) const;
  void scroll_logs_task() const;

  webui::Signal<Settings> settings_ = use_context<webui::Signal<Settings>>();
  Dialogs& dialogs_ = use_context<Dialogs>();
  ProjectScreen screen_;
  // Bumped when the screen starts over on another folder, so both effects run again on its state.
  webui::Signal<std::uint64_t> restarts_{0};
};

}  // namespace qf
