#pragma once
// The card "3. Export Settings": per platform the store sizes with one switch each, for iOS and
// Android also a switch for the whole platform, then the Colors section.

#include "platform/webui/element.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_export_settings_card(ProjectScreen& s);

}  // namespace qf
