#pragma once
// The start screen: open a project folder, re-open a recent one, or fill in the new-project form,
// which scaffolds the app, writes its first project record and opens it. Every way out ends in one
// call of on_open with the folder; what opening means is the root's business.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/platform_type.h"
#include "model/settings.h"
#include "platform/async/task.h"
#include "platform/dialogs/dialogs.h"
#include "platform/webui/component.h"

namespace qf {

struct ProjectPickerProps {
  std::function<void(std::filesystem::path)> on_open;
  bool operator==(const ProjectPickerProps& other) const;
};

// Only a callback, and callbacks cannot be compared: props are always equal, so a new callback is
// taken over without a render.
bool memoize_project_picker_props(const ProjectPickerProps& a, const ProjectPickerProps& b);
inline bool ProjectPickerProps::operator==(const ProjectPickerProps& other) const {
  return memoize_project_picker_props(*this, other);
}

// The slug an app name suggests: lower-cased (full Unicode mapping), then only the alphabetic and
// numeric characters and "_" kept, in order. "My-App_2" gives "myapp_2".
std::string derive_slug(std::string_view app_name);
// "com.kestrova.<slug>", or "com.company.app" while there is no slug.
std::string default_bundle_id(std::string_view slug);

// Uses the shared context webui::Signal<Settings> (for the recent projects) and Dialogs.
class ProjectPicker : public webui::WithProps<ProjectPickerProps> {
 public:
  using WithProps::WithProps;
  webui::Node render() override;

 private:
  webui::Node render_new_project_form(const std::string& derived_slug,
                                      const std::string& bundle_default);
  webui::Node render_recent_projects(const std::vector<std::filesystem::path>& recent);
  void toggle_new_project_form();
  void open_existing_project();
  void set_new_app_name(const webui::Event& e);
  void set_new_slug(const webui::Event& e);
  void set_new_bundle_id(const webui::Event& e);
  void select_new_platform(PlatformType platform);
  void choose_parent_folder();
  void open_recent_project(std::filesystem::path entry);
  // Hands the folder to on_open, unless its path cannot be stored.
  void open_folder(std::filesystem::path folder);
  void create_project(const std::string& derived_slug, const std::string& bundle_default);
  async::Task<void> open_existing_project_task();
  async::Task<void> choose_parent_folder_task();

  webui::Signal<Settings> settings_ = use_context<webui::Signal<Settings>>();
  Dialogs& dialogs_ = use_context<Dialogs>();
  webui::Signal<bool> show_new_form_{false};
  webui::Signal<std::string> new_app_name_;
  webui::Signal<std::string> new_slug_;
  webui::Signal<std::string> new_bundle_id_;
  webui::Signal<PlatformType> new_platform_{PlatformType::IosAndroid};
  webui::Signal<std::optional<std::filesystem::path>> parent_folder_;
  webui::Signal<std::optional<std::string>> create_error_;
  // Why the folder chosen last could not be opened.
  webui::Signal<std::optional<std::string>> open_error_;
};

}  // namespace qf
