#pragma once
// The output panel of the project screen: the tabs with their badges and the lists under them.

#include "platform/webui/element.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_output_panel(ProjectScreen& s);

}  // namespace qf
