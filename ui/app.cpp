/*
 * Switches the window between picker and project view on one signal that holds the open folder, if
 * there is one. Opening a folder updates and saves the recent list before that signal is set;
 * closing only clears it. The path helpers work on cleaned component lists, so spelling
 * differences do not produce duplicate recent entries.
 */
#include "ui/app.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "model/settings.h"
#include "platform/encoding/encoding.h"
#include "platform/webui/element.h"
#include "platform/webui/signal.h"
#include "ui/project_picker.h"
#include "ui/project_view.h"

namespace qf {

namespace {

namespace fs = std::filesystem;

// The components of a path as they count for equality: no empty ones, no "." after the first.
std::vector<fs::path> components(const fs::path& path) {
  // "a//b/./c/" gives a, b, c. A leading "." is kept, so "./a" and "a" count as different.
  std::vector<fs::path> out;
  for (const auto& part : path) {
    if (part.empty()) continue;
    if (part == "." && !out.empty()) continue;
    out.push_back(part);
  }
  return out;
}

class App : public webui::Component {
 public:
  explicit App(Dialogs& dialogs) {
    provide_context(settings_);
    provide_context_ref(dialogs);
  }

  webui::Node render() override {
    const auto& current = current_project_.read();
    return webui::fragment_of(
        webui::el("link").attr("rel", "stylesheet").attr("href", STYLESHEET_HREF),
        current ? webui::child<ProjectView>({*current, [this] { close_project(); }})
                : webui::child<ProjectPicker>(
                      {[this](fs::path folder) { open_project(std::move(folder)); }}));
  }

 private:
  void open_project(fs::path folder) {
    {
      // The block ends the write access to the settings before the screen changes. The folder is
      // moved only afterwards, because the recent list still needs it here.
      auto settings = settings_.write();
      settings->recent_projects = with_recent_project(std::move(settings->recent_projects), folder);
      save_settings(*settings);
    }
    current_project_.set(std::move(folder));
  }

  void close_project() { current_project_.set(std::nullopt); }

  // Loaded as a member initialiser, so the settings are ready when the constructor body shares
  // them.
  webui::Signal<Settings> settings_{load_settings()};
  webui::Signal<std::optional<fs::path>> current_project_;
};

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
  return components(a) == components(b);
}

std::string folder_display_name(const fs::path& folder) {
  const auto parts = components(folder);
  if (parts.empty()) return {};
  const fs::path& last = parts.back();
  // An ordinary name has an empty root directory and passes the last test; "/" is its own root
  // directory and does not.
  if (last == "." || last == ".." || last == last.root_directory()) return {};
  return path_display(last);
}

std::optional<std::string> unstorable_path_message(const fs::path& path) {
  if (is_valid_utf8(path.native())) return std::nullopt;
  return "“" + path_display(path) +
         "” cannot be used: its path is not valid UTF-8. Rename it and choose it again.";
}

std::vector<fs::path> with_recent_project(std::vector<fs::path> recent, const fs::path& folder) {
  // Removing first makes a reopened project move to the front. With 8 entries, reopening one keeps
  // 8, while a new folder makes 9 and the oldest drops off the end.
  std::erase_if(recent, [&](const fs::path& entry) { return same_path(entry, folder); });
  recent.insert(recent.begin(), folder);
  if (recent.size() > MAX_RECENT_PROJECTS) recent.resize(MAX_RECENT_PROJECTS);
  return recent;
}

std::unique_ptr<webui::Component> make_app(Dialogs& dialogs) {
  return std::make_unique<App>(dialogs);
}

}  // namespace qf
