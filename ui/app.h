#pragma once
// The root component: loads the settings once, shares them with every screen, and shows either the
// project picker or the open project's screen.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/webui/component.h"

namespace qf {

// The shared context App provides to everything below it:
//   use_context<webui::Signal<Settings>>()  the live settings
//   use_context<Dialogs>()                   the native file dialogs
std::unique_ptr<webui::Component> make_app(Dialogs& dialogs);

inline constexpr const char* STYLESHEET_HREF = "/assets/main.css";
inline constexpr std::size_t MAX_RECENT_PROJECTS = 8;

// Paths compare by their components, so a doubled or trailing separator makes no difference
// ("a//b/" is "a/b"); "." inside a path is no component either.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The last component of a folder path as display text (bytes that are not UTF-8 become U+FFFD);
// empty when the path has none, like "/" or "a/..".
std::string folder_display_name(const std::filesystem::path& folder);

// The project and settings files are text, so a path that is not UTF-8 could never be saved again:
// such a path is refused where it would come in, with this message naming it (its bad bytes shown
// as U+FFFD). Nothing for a path that can be stored.
std::optional<std::string> unstorable_path_message(const std::filesystem::path& path);

// The recent-projects list after opening `folder`: entries that are the same path removed, the
// folder as given in front, at most MAX_RECENT_PROJECTS entries.
std::vector<std::filesystem::path> with_recent_project(std::vector<std::filesystem::path> recent,
                                                       const std::filesystem::path& folder);

}  // namespace qf
