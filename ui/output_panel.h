#pragma once
// The output panel of the project screen: the tabs with their badges and the lists under them.

#include <string>
#include <vector>

#include "model/project_state.h"
#include "platform/webui/element.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_output_panel(ProjectScreen& s);

// The lists of the first three tabs, one element per entry, in list order.
webui::Node render_progress_log(const std::vector<std::string>& lines);
webui::Node render_preview_items(const std::vector<std::string>& urls);
webui::Node render_output_rows(const std::vector<OutputEntry>& entries);

}  // namespace qf
