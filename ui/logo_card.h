#pragma once
// The card "2. App Logo (optional)": a file dialog picks the logo, which is copied into the
// project's assets folder (on the worker pool) so the project keeps working when the original
// moves; the record stores the copy's path, or the picked path when the copy cannot be made.

#include <filesystem>

#include "model/project_state.h"
#include "platform/async/task.h"
#include "platform/dialogs/dialogs.h"
#include "platform/webui/element.h"
#include "platform/webui/signal.h"
#include "ui/project_edit.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_logo_card(ProjectScreen& s, Dialogs& dialogs);

// The dialog, then the copy, then one edit of logo_path; a cancelled dialog changes nothing.
// A picked path that the project file could not hold is left out with a message in `refused`.
async::Task<void> pick_logo_task(Dialogs& dialogs, ProjectEdit edit,
                                 webui::Signal<std::optional<std::string>> refused);

// Where the logo goes in the project: <project>/assets/<file name>; nothing when the picked path
// has no file name.
std::optional<std::filesystem::path> logo_destination(const std::filesystem::path& picked,
                                                      const std::filesystem::path& project_path);

// Copies `picked` to `destination`, replacing what is there. The picked file may already be the
// destination itself (by device and inode, so through links too): then nothing is copied. The
// path to store: the destination when it holds the logo now, else the picked path.
std::filesystem::path copy_logo(const std::filesystem::path& picked,
                                const std::filesystem::path& destination);

}  // namespace qf
