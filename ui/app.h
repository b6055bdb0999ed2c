#pragma once
// The root component: loads the settings once, shares them with every screen, and shows either the
// project picker or the open project's screen.

#include <memory>

#include "platform/dialogs/dialogs.h"
#include "platform/webui/component.h"

namespace qf {

std::unique_ptr<webui::Component> make_app(Dialogs& dialogs);

}  // namespace qf
