#pragma once
// The generation sections of the project screen: the AI theme card, the row of generate buttons and
// the error card. Each is a render function over the screen's state; their handlers start the runs
// in render/ with copies of the handles they write.

#include "platform/webui/element.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_ai_theme_card(ProjectScreen& s);
webui::Node render_generate_row(ProjectScreen& s);
// An empty node when there is no error to show.
webui::Node render_error_card(ProjectScreen& s);

}  // namespace qf
