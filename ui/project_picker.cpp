/*
 * Draws the start screen, where a project is created, picked from a folder dialog or reopened from
 * the recent list, and hands the chosen folder to the on_open callback. The form's fields live in
 * signals, and the slug and bundle id derived from them serve both as placeholders and as the
 * values used for fields left blank. Existing folders pass through open_folder, which turns down
 * paths that cannot be stored. A new project is checked, scaffolded and saved before on_open sees
 * it. Errors of opening show under the main buttons, errors of creating inside the form.
 */
#include "ui/project_picker.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/project_state.h"
#include "platform/async/completion.h"
#include "platform/encoding/encoding.h"
#include "platform/webui/element.h"
#include "tooling/project_slug.h"
#include "tooling/scaffold.h"
#include "tooling/text_case.h"
#include "ui/app.h"

namespace qf {

namespace {

namespace fs = std::filesystem;
using webui::el;
using webui::Node;

// Accepts letters and numbers of any script, including number characters such as "½", plus the
// underscore. Spaces, hyphens and other punctuation are not accepted.
bool is_slug_char(UChar32 c) {
  if (c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

Node field(std::string_view label, Node input, Node after = {}) {
  return el("div").cls("build-config-field")(el("label").cls("build-config-label")(label), input,
                                             after);
}

Node hint(std::string_view text) {
  return el("p").cls("settings-hint")(text);
}

}  // namespace

// Unaccepted characters are dropped, not replaced: "My App 2!" becomes "myapp2" and "Photo-Box"
// becomes "photobox". A name such as "!!!" gives an empty slug, which create_project has to deal
// with.
std::string derive_slug(std::string_view app_name) {
  const std::string lower = to_lower_unicode(app_name);
  std::string slug;
  const auto size = static_cast<std::int32_t>(lower.size());
  for (std::int32_t at = 0; at < size;) {
    const std::int32_t start = at;
    UChar32 c;
    // Moves `at` past one character and makes c negative for malformed UTF-8, which is then
    // skipped. The bytes from start to at are copied as they are, so nothing needs encoding again.
    U8_NEXT(lower.data(), at, size, c);
    if (c >= 0 && is_slug_char(c)) slug.append(lower, start, at - start);
  }
  return slug;
}

// Any two sets of props count as equal, so a different on_open alone is not treated as a change.
bool memoize_project_picker_props(const ProjectPickerProps&, const ProjectPickerProps&) {
  return true;
}

std::string default_bundle_id(std::string_view slug) {
  // An empty slug gets a complete fixed id, because the prefix alone would end in a dot.
  return slug.empty() ? std::string("com.company.app") : "com.kestrova." + std::string(slug);
}

Node ProjectPicker::render() {
  const std::string derived = derive_slug(new_app_name_.read());
  const std::string& typed_slug = new_slug_.read();
  // A typed slug wins over the derived one, so the suggested bundle id follows whichever slug is
  // in use.
  const std::string bundle_default = default_bundle_id(typed_slug.empty() ? derived : typed_slug);
  const bool form_open = show_new_form_.read();
  const auto& recent = settings_.read().recent_projects;

  return el("div").cls("picker-screen")(el("div").cls("picker-inner")(
      el("div").cls("picker-logo")(
          el("h1")("QuiltFrame"),
          el("p").cls("picker-subtitle")("App Store & Play Store screenshot generator")),
      el("div").cls("picker-actions")(
          el("button").cls("btn btn-primary picker-new-btn").on_click([this] {
            toggle_new_project_form();
          })(form_open ? "✕  Cancel" : "✦  New Project…"),
          el("button").cls("btn picker-open-btn").on_click([this] {
            open_existing_project();
          })("📂  Open Existing…")),
      webui::when(open_error_.read().has_value(),
                  [&] { return el("p").cls("picker-error")(*open_error_.read()); }),
      webui::when(form_open, [&] { return render_new_project_form(derived, bundle_default); }),
      webui::when(!recent.empty(), [&] { return render_recent_projects(recent); })));
}

// The derived values are shown as placeholders, not as field contents, so the signals stay empty
// until the user types. The same two strings go to create_project, which means a blank field
// results in the text the user saw in it.
Node ProjectPicker::render_new_project_form(const std::string& derived_slug,
                                            const std::string& bundle_default) {
  const auto& folder = parent_folder_.read();
  const auto& error = create_error_.read();
  const PlatformType chosen = new_platform_.read();

  auto platform_button = [&](PlatformType platform) {
    return el("button")
        .cls(platform == chosen ? "platform-btn platform-btn-active" : "platform-btn")
        .on_click([this, platform] { select_new_platform(platform); })(platform.label());
  };
  using SetText = void (ProjectPicker::*)(const webui::Event&);
  // One builder serves the three fields; the member pointer says which setter gets the input. The
  // value comes from that field's signal, so typed text survives a new drawing.
  auto text_input = [this](std::string placeholder, std::string value, SetText set) {
    return el("input")
        .cls("text-input")
        .attr("placeholder", std::move(placeholder))
        .value(std::move(value))
        .on_input([this, set](const webui::Event& e) { (this->*set)(e); });
  };

  return el("div").cls("new-project-panel")(
      el("h3").cls("new-project-title")("Create New Project"),
      field("App Name",
            text_input("My App", new_app_name_.read(), &ProjectPicker::set_new_app_name)),
      field("Project Slug",
            text_input(derived_slug, new_slug_.read(), &ProjectPicker::set_new_slug),
            hint("Lowercase identifier — leave blank to auto-derive from App Name")),
      field("Bundle ID",
            text_input(bundle_default, new_bundle_id_.read(), &ProjectPicker::set_new_bundle_id),
            hint("Leave blank for com.kestrova.&lt;slug&gt;")),
      field("Platform", el("div").cls("platform-selector")(
                            webui::each(PLATFORM_SELECTOR_ORDER, platform_button))),
      field("Location", el("div").cls("folder-pick-row")(
                            el("button").cls("btn").on_click([this] { choose_parent_folder(); })(
                                "Choose Folder…"),
                            folder ? el("span").cls("folder-pick-path")(path_display(*folder))
                                   : el("span").cls("folder-pick-hint")("No folder selected"))),
      webui::when(error.has_value(), [&] { return el("p").cls("new-project-error")(*error); }),
      el("button").cls("btn btn-primary").on_click([this, derived_slug, bundle_default] {
        // The handler captured both strings by value: the references this function received point
        // to locals of render(), which are gone by the time of the click.
        create_project(derived_slug, bundle_default);
      })("🚀  Create Project"));
}

Node ProjectPicker::render_recent_projects(const std::vector<fs::path>& recent) {
  return el("div").cls("picker-recents")(
      el("p").cls("picker-recents-label")("Recent Projects"),
      webui::each(recent, [this](const fs::path& entry) {
        // The handler keeps its own copy of the path, independent of the settings' list.
        return el("button")
            .cls("picker-recent-item")
            .on_click([this, entry] { open_recent_project(entry); })(
                el("div").cls("picker-recent-name")(folder_display_name(entry)),
                el("div").cls("picker-recent-path")(path_display(entry)));
      }));
}

void ProjectPicker::toggle_new_project_form() {
  // Only visibility and the error change here. The typed text stays in its signals and is there
  // again when the form is reopened.
  show_new_form_.set(!show_new_form_.peek());
  create_error_.set(std::nullopt);
}

void ProjectPicker::open_existing_project() {
  spawn(open_existing_project_task());
}

void ProjectPicker::set_new_app_name(const webui::Event& e) {
  new_app_name_.set(e.value);
}

void ProjectPicker::set_new_slug(const webui::Event& e) {
  new_slug_.set(e.value);
}

void ProjectPicker::set_new_bundle_id(const webui::Event& e) {
  new_bundle_id_.set(e.value);
}

void ProjectPicker::select_new_platform(PlatformType platform) {
  new_platform_.set(platform);
}

void ProjectPicker::choose_parent_folder() {
  spawn(choose_parent_folder_task());
}

void ProjectPicker::open_recent_project(fs::path entry) {
  open_folder(std::move(entry));
}

void ProjectPicker::open_folder(fs::path folder) {
  // A refused folder never reaches on_open; the picker stays with the message on show.
  if (auto refused = unstorable_path_message(folder)) return open_error_.set(std::move(refused));
  open_error_.set(std::nullopt);
  // Called through a local copy, so the function stays alive even if opening the project replaces
  // these props or removes the picker. Nothing of this object is used after the call.
  auto open = props().on_open;
  open(std::move(folder));
}

// Gathers the input, checks it, creates the folder's contents, saves the record and then opens the
// project. Any failure on the way sets create_error_ and returns, leaving the form open with its
// input intact.
void ProjectPicker::create_project(const std::string& derived_slug,
                                   const std::string& bundle_default) {
  const std::string app_name = trim_unicode(new_app_name_.peek());
  std::string slug = trim_unicode(new_slug_.peek());
  // Trimming comes first, so a field holding only spaces counts as blank and takes the derived
  // value; the bundle id below works the same way.
  if (slug.empty()) slug = derived_slug;
  std::string bundle_id = trim_unicode(new_bundle_id_.peek());
  if (bundle_id.empty()) bundle_id = bundle_default;
  const PlatformType platform = new_platform_.peek();
  const auto parent = parent_folder_.peek();

  auto fail = [this](std::string message) { create_error_.set(std::move(message)); };
  // The first failed check decides the message. The app name "!!!" passes this one, but with a
  // blank slug field it fails the next, as nothing can be derived from it.
  if (app_name.empty()) return fail("App Name is required.");
  if (slug.empty()) return fail("Could not derive a slug — please fill in Project Slug.");
  // A separator, "." or ".." would put the project somewhere else than under the parent.
  if (!is_folder_name(slug))
    return fail("Project Slug must be a folder name: no “/”, not “.” or “..”.");
  if (!parent) return fail("Please choose a parent folder.");

  const fs::path project_dir = *parent / slug;
  // Must succeed before the record is saved; on failure the scaffold's own message is shown and
  // on_open is not called.
  if (auto made = scaffold_new_project(project_dir, app_name, slug, bundle_id, platform); !made)
    return fail(made.error());

  ProjectState record = ProjectState::with_defaults();
  record.app_name = app_name;
  record.project_slug = slug;
  // The form asks for a single id, which is stored for both platforms.
  record.ios_bundle_id = bundle_id;
  record.android_bundle_id = bundle_id;
  record.platform_type = platform;
  // A desktop project starts with both store exports off; other platforms keep the switches that
  // with_defaults gives.
  if (platform == PlatformType::Desktop) {
    record.export_ios = false;
    record.export_android = false;
  }
  // Saved before on_open, so the project's name, ids and platform are already stored when its
  // folder is opened.
  save_project_state(project_dir, record);

  // The form is put away before the callback, which may end this component's life.
  show_new_form_.set(false);
  create_error_.set(std::nullopt);
  auto open = props().on_open;
  open(project_dir);
}

async::Task<void> ProjectPicker::open_existing_project_task() {
  auto ask = [this](auto done) { dialogs_.pick_folder("Open existing project folder", done); };
  auto folder = co_await async::from_callback<std::optional<fs::path>>(ask);
  // No folder means the dialog was cancelled: nothing is opened and an earlier error stays.
  if (folder) open_folder(std::move(*folder));
}

async::Task<void> ProjectPicker::choose_parent_folder_task() {
  auto ask = [this](auto done) {
    dialogs_.pick_folder("Choose parent folder for new project", done);
  };
  auto folder = co_await async::from_callback<std::optional<fs::path>>(ask);
  if (!folder) co_return;
  // The project folder under it would be unstorable too.
  if (auto refused = unstorable_path_message(*folder)) {
    // Reported inside the form, not under the main buttons, and the parent folder chosen earlier
    // stays in place.
    create_error_.set(std::move(refused));
    co_return;
  }
  parent_folder_.set(std::move(*folder));
}

}  // namespace qf
