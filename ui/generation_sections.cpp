#include "ui/generation_sections.h"

namespace qf {

webui::Node render_ai_theme_card(ProjectScreen&) { return {}; }
webui::Node render_generate_row(ProjectScreen&) { return {}; }
webui::Node render_error_card(ProjectScreen&) { return {}; }

}  // namespace qf
