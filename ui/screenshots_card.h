#pragma once
// The screenshots card: one tab per language, the add-language menu, and the selected language's
// source screenshots with their captions (title and short description). Images and captions are
// aligned by index; the first language's captions are mirrored into the legacy manual_texts list.

#include <filesystem>
#include <string>
#include <vector>

#include "model/project_state.h"
#include "platform/async/task.h"
#include "platform/dialogs/dialogs.h"
#include "platform/webui/element.h"
#include "platform/webui/signal.h"
#include "ui/project_edit.h"
#include "ui/project_screen.h"

namespace qf {

webui::Node render_screenshots_card(ProjectScreen& s, Dialogs& dialogs);

// The multi-file dialog, then the chosen files appended to `locale`'s images (the language that
// was active at the click, whatever is selected when the dialog answers).
// Files whose paths the project file could not hold are left out with a message in `refused`.
async::Task<void> pick_source_images_task(Dialogs& dialogs, ProjectEdit edit, std::string locale,
                                          webui::Signal<std::optional<std::string>> refused);

// The record changes behind the card's handlers; each leaves saving to its caller.

// Appends the files not listed yet (paths compared by components, also among the new ones) and
// pads the captions to the number of images.
void add_source_images(ProjectState& project, const std::string& locale,
                       const std::vector<std::filesystem::path>& files);
enum class CaptionField { Title, Description };
void set_source_caption(ProjectState& project, const std::string& locale, std::size_t index,
                        CaptionField field, const std::string& value);
// Removes image `index` of `locale` with its caption (and the mirrored legacy caption).
void remove_source_image(ProjectState& project, const std::string& locale, std::size_t index);

}  // namespace qf
