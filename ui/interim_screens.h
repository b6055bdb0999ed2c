#pragma once
// Stand-ins for the project picker and the project screen until the real ones are built: the
// picker lists the recent projects and opens one (or any folder), the project screen shows its
// header. Their classes and texts are the real screens', so the stylesheet and the window tests
// already fit. Delete this file when the real screens arrive.

#include <filesystem>
#include <functional>

#include "model/settings.h"
#include "platform/async/task.h"
#include "platform/dialogs/dialogs.h"
#include "platform/webui/component.h"

namespace qf {

struct InterimPickerProps {
  std::function<void(std::filesystem::path)> on_open;
  // Only a callback: a new one is taken over without a render.
  bool operator==(const InterimPickerProps&) const { return true; }
};

class InterimPicker : public webui::WithProps<InterimPickerProps> {
 public:
  using WithProps::WithProps;
  webui::Node render() override;

 private:
  async::Task<void> open_existing_project_task();

  webui::Signal<Settings> settings_ = use_context<webui::Signal<Settings>>();
  Dialogs& dialogs_ = use_context<Dialogs>();
};

struct InterimProjectViewProps {
  std::filesystem::path project_path;
  std::function<void()> on_back;
};

class InterimProjectView : public webui::WithProps<InterimProjectViewProps> {
 public:
  explicit InterimProjectView(InterimProjectViewProps props);
  webui::Node render() override;
  // The new callback always; the new path only when it is another folder.
  bool receive_props(InterimProjectViewProps next) override;

 private:
  webui::Signal<bool> show_settings_{false};
};

}  // namespace qf
