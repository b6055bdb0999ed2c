#pragma once
// A stand-in for the project screen until the real one is built: it shows the screen's header.
// Its classes and texts are the real screen's, so the stylesheet and the window tests already
// fit. Delete this file when the real screen arrives.

#include <filesystem>
#include <functional>

#include "model/settings.h"
#include "platform/async/task.h"
#include "platform/dialogs/dialogs.h"
#include "platform/webui/component.h"

namespace qf {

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
