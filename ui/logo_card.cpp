/*
 * Lets the user pick a logo, copies it into the project and shows a preview with a remove button.
 * The button spawns pick_logo_task on the screen's task scope; the task waits for the dialog,
 * checks the path, has the folder made and the file copied off the interface thread, and then
 * stores the resulting path with one ProjectEdit. A failed copy is not fatal, because the picked
 * path is stored in its place.
 */
#include "ui/logo_card.h"

#include <optional>
#include <system_error>
#include <utility>

#include "model/local_image_url.h"
#include "platform/async/blocking.h"
#include "platform/async/completion.h"
#include "platform/encoding/encoding.h"
#include "ui/app.h"
#include "ui/project_edit.h"

namespace qf {

namespace {

namespace fs = std::filesystem;
using webui::el;
using webui::Node;

// The copied file stays in assets/.
void remove_logo(const ProjectEdit& edit) {
  edit([](ProjectState& record) { record.logo_path.reset(); });
}

Node logo_preview(const ProjectEdit& edit, const fs::path& logo) {
  // This form is for reading; the image address is built from the path itself.
  const std::string shown = path_display(logo);
  return el("div").cls("logo-preview")(
      el("img").cls("logo-thumb").attr("src", local_image_url(logo)).attr("alt", "Logo preview"),
      el("div").cls("logo-info")(
          el("span").cls("logo-path").attr("title", shown)(shown),
          el("button").cls("btn-remove").attr("title", "Remove logo").on_click([edit] {
            remove_logo(edit);
          })("✕")));
}

// The last real component of a path ("a/b/" gives "b"); nothing for "/", "..", "." and "".
std::optional<fs::path> final_component(const fs::path& path) {
  // A trailing slash yields an empty last part, which is skipped along with ".". A ".." is kept,
  // so "a/.." ends in ".." and is turned down below instead of being taken for "a".
  std::optional<fs::path> last;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == ".." || *last == last->root_directory()) return std::nullopt;
  return last;
}

}  // namespace

std::optional<fs::path> logo_destination(const fs::path& picked, const fs::path& project_path) {
  auto name = final_component(picked);
  if (!name) return std::nullopt;
  // "/home/u/icon.png" goes to "/work/app/assets/icon.png" for the project "/work/app". Two logos
  // with the same file name share a destination, so the later copy replaces the earlier.
  return project_path / "assets" / *name;
}

fs::path copy_logo(const fs::path& picked, const fs::path& destination) {
  std::error_code ec;
  if (fs::equivalent(picked, destination, ec)) return destination;
  // Copying a file onto itself would truncate it, so the test above must come first; a failed
  // test (the destination does not exist yet) just means they differ.
  ec.clear();
  fs::copy_file(picked, destination, fs::copy_options::overwrite_existing, ec);
  // Errors come back through ec, not as exceptions, and any of them means the project keeps
  // pointing at the picked file.
  return ec ? picked : destination;
}

// The edit handle and the signal are held by value across the waits, but `dialogs` is a reference
// and must outlive the task.
async::Task<void> pick_logo_task(Dialogs& dialogs, ProjectEdit edit,
                                 webui::Signal<std::optional<std::string>> refused) {
  auto answer = async::from_callback<std::optional<fs::path>>([&](auto done) {
    dialogs.pick_file("Choose App Logo", {FileFilter{"Images", {"png", "jpg", "jpeg"}}}, done);
  });
  const std::optional<fs::path> picked = co_await answer;
  // A cancelled dialog leaves before `refused` is touched, so an earlier message stays as it was.
  if (!picked) co_return;
  if (auto message = unstorable_path_message(*picked)) {
    refused.set(std::move(message));
    co_return;
  }
  refused.set(std::nullopt);

  fs::path logo = *picked;
  if (auto destination = logo_destination(*picked, edit.project_path)) {
    // The folder may fail to appear; the copy then fails too and the picked path is kept.
    auto make_folder = [assets = destination->parent_path()] {
      std::error_code ec;
      fs::create_directories(assets, ec);
    };
    // Awaited before the copy starts, since copy_file does not create missing folders. Both
    // closures own their paths.
    co_await async::run_blocking(make_folder);
    auto copy = [from = *picked, to = *destination] { return copy_logo(from, to); };
    auto copied = co_await async::run_blocking(copy);
    if (copied) logo = std::move(*copied);
  }
  // The record is taken for writing only now, after the last wait, so it is not held while the
  // dialog is open or the file is being copied.
  edit([&](ProjectState& record) { record.logo_path = logo; });
}

Node render_logo_card(ProjectScreen& s, Dialogs& dialogs) {
  const ProjectEdit edit = project_edit(s);
  const ProjectState& p = s.project.read();
  async::Scope* tasks = s.tasks;
  auto refused = s.refused_paths;
  auto choose_logo = [tasks, &dialogs, edit, refused] {
    tasks->spawn(pick_logo_task(dialogs, edit, refused));
  };
  return el("div").cls("card")(
      el("h2")("2. App Logo (optional)"),
      el("p").cls("hint card-hint")("Upload your app icon to use as a watermark / logo overlay."),
      el("div").cls("logo-upload-row")(
          el("button").cls("btn").on_click(choose_logo)("Choose Logo…"),
          webui::when(p.logo_path.has_value(), [&] { return logo_preview(edit, *p.logo_path); })));
}

}  // namespace qf
