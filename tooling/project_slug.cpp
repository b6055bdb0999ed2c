/*
 * Decides whether a slug can serve as a single path component and words the refusal, so that
 * callers share one rule and one message.
 */
#include "tooling/project_slug.h"

#include <fmt/format.h>

namespace qf {

bool is_folder_name(std::string_view slug) {
  return !slug.empty() && slug != "." && slug != ".." && slug.find('/') == std::string_view::npos &&
         slug.find('\0') == std::string_view::npos;
}

std::optional<std::string> project_slug_problem(std::string_view slug) {
  if (is_folder_name(slug)) return std::nullopt;
  return fmt::format("Project slug must be a folder name: {}", slug);
}

}  // namespace qf
