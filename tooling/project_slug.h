#pragma once
// The project slug names a folder: the project's own under its parent, and the build output's
// under target/dx, which the build scripts remove and recreate.

#include <optional>
#include <string>
#include <string_view>

namespace qf {

// One folder name: not empty, not "." or "..", without "/" or NUL, so a path joined with it stays
// inside its parent.
bool is_folder_name(std::string_view slug);

// "Project slug must be a folder name: {slug}" for a slug that is not one; nothing otherwise.
std::optional<std::string> project_slug_problem(std::string_view slug);

}  // namespace qf
