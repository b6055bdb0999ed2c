#pragma once
// The card "1. Build Config" (app name, slug, bundle identifiers, platform) and the Colors
// section of the export settings card: plain fields of the project record, saved on every change.

#include <optional>
#include <string>
#include <string_view>

#include "model/platform_type.h"
#include "model/project_state.h"
#include "platform/webui/element.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_build_config_card(ProjectScreen& s);
webui::Node render_colors_section(ProjectScreen& s);

// The colour a hexadecimal field accepts: "#" and six hexadecimal digits, the "#" added when it
// was not typed; letter case as typed. Nothing for anything else.
std::optional<std::string> hex_color_from_input(std::string_view typed);

// The platform and the two export switches that follow it.
void select_platform(ProjectState& project, PlatformType platform);

}  // namespace qf
