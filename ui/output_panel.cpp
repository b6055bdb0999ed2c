#include "ui/output_panel.h"

namespace qf {

webui::Node render_output_panel(ProjectScreen&) { return {}; }

}  // namespace qf
