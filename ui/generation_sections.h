#pragma once
// The generation sections of the project screen: the AI theme card, the row of generate buttons and
// the error card. Each is a render function over the screen's state; their handlers start the runs
// in render/ with copies of the handles they write.

#include <string>
#include <string_view>

#include "platform/webui/element.h"
#include "render/manual_run.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_ai_theme_card(ProjectScreen& s);
webui::Node render_generate_row(ProjectScreen& s);
// An empty node when there is no error to show.
webui::Node render_error_card(ProjectScreen& s);

// A theme history entry as its chip shows it: whole up to 60 bytes, else the first 57 bytes (cut
// back to a character boundary) and "…".
std::string theme_chip_label(std::string_view entry);

// The handles a generation run writes, taken from the screen.
GenerationStates generation_states(const ProjectScreen& s);

}  // namespace qf
