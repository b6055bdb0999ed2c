/*
 * Draws the build fields and the colour inputs from the project record and turns input events into
 * edits of that record. Handlers hold a copy of the edit object and a plain setter function, never
 * the record itself, which is read again at each render. A table describes the text fields, so one
 * builder draws them all. Colours have two inputs for one stored text: the picker writes directly,
 * the hex field only after its text passes the check.
 */
#include "ui/build_config_card.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "render/manual_run.h"
#include "tooling/project_slug.h"
#include "ui/project_edit.h"

namespace qf {

namespace {

using webui::el;
using webui::Node;

using TextField = std::string ProjectState::*;
using SetText = void (*)(const ProjectEdit&, const std::string&);

// The text fields store what is typed, as it is.
void set_app_name(const ProjectEdit& edit, const std::string& value) {
  // The callback borrows value, so it has to run before this setter returns; the same holds for
  // the setters below.
  edit([&](ProjectState& record) { record.app_name = value; });
}
void set_project_slug(const ProjectEdit& edit, const std::string& value) {
  edit([&](ProjectState& record) { record.project_slug = value; });
}
void set_ios_bundle_id(const ProjectEdit& edit, const std::string& value) {
  edit([&](ProjectState& record) { record.ios_bundle_id = value; });
}
void set_android_bundle_id(const ProjectEdit& edit, const std::string& value) {
  edit([&](ProjectState& record) { record.android_bundle_id = value; });
}

// The colour pickers take any value; the hex fields only a whole colour, and anything else
// changes and saves nothing.
void set_primary_color(const ProjectEdit& edit, const std::string& value) {
  edit([&](ProjectState& record) { record.primary_color = value; });
}
void set_secondary_color(const ProjectEdit& edit, const std::string& value) {
  edit([&](ProjectState& record) { record.secondary_color = value; });
}
void set_primary_hex(const ProjectEdit& edit, const std::string& typed) {
  // Typing "#3B8" on the way to a full colour stores nothing; "3b82f6" stores "#3b82f6".
  if (auto color = hex_color_from_input(typed)) set_primary_color(edit, *color);
}
void set_secondary_hex(const ProjectEdit& edit, const std::string& typed) {
  if (auto color = hex_color_from_input(typed)) set_secondary_color(edit, *color);
}

// One text field of the card. The member pointer is what the input shows and the setter is what
// typing changes, so both must name the same member of the record.
struct BuildField {
  const char* label;
  const char* placeholder;
  TextField field;
  SetText set;
  const char* hint;
  // What is wrong with a typed value, shown under the field while it is typed; may be none.
  std::optional<std::string> (*problem)(std::string_view typed) = nullptr;
};

// An empty slug gets no error under the field, so only text that is really there is judged.
std::optional<std::string> typed_slug_problem(std::string_view typed) {
  return typed.empty() ? std::nullopt : project_slug_problem(typed);
}

// The hints end with an example in straight quotes.
constexpr std::array<BuildField, 4> BUILD_FIELDS{{
    {"App Name", "Lumenote", &ProjectState::app_name, set_app_name,
     "Display name, e.g. \"Lumenote\""},
    {"Project Slug", "lumenote", &ProjectState::project_slug, set_project_slug,
     "Lowercase dx slug, e.g. \"lumenote\"", typed_slug_problem},
    {"iOS Bundle ID", "com.company.app", &ProjectState::ios_bundle_id, set_ios_bundle_id,
     "iOS bundle ID, e.g. \"com.kestrova.pelruvo.danvik\""},
    {"Android Package", "com.company.app", &ProjectState::android_bundle_id, set_android_bundle_id,
     "Android package name, e.g. \"com.kestrova.danvik\""},
}};

// Puts label, control and hint in one box. The error paragraph is built inside the callback, so
// the optional is read only when it holds a message.
Node field_box(const char* label, Node control, const char* hint,
               const std::optional<std::string>& problem = std::nullopt) {
  return el("div").cls("build-config-field")(
      el("label").cls("build-config-label")(label), std::move(control),
      el("p").cls("settings-hint")(hint),
      webui::when(problem.has_value(), [&] { return el("p").cls("field-error")(*problem); }));
}

// The problem is worked out from the stored value and not from the event. That fits what was typed
// because the setters store it unchanged, even when it is wrong.
Node text_field(const ProjectEdit& edit, const ProjectState& p, const BuildField& f) {
  // Copied out so the handler, which lives on after this call, holds the function pointer and not
  // a reference to the table row.
  const SetText set = f.set;
  return field_box(f.label,
                   el("input")
                       .cls("text-input")
                       .attr("placeholder", f.placeholder)
                       .value(p.*f.field)
                       .on_input([edit, set](const webui::Event& e) { set(edit, e.value); }),
                   f.hint, f.problem ? f.problem(p.*f.field) : std::nullopt);
}

Node render_platform_buttons(const ProjectEdit& edit, PlatformType current) {
  return el("div").cls("platform-selector")(
      webui::each(PLATFORM_SELECTOR_ORDER, [&](PlatformType platform) {
        // The handler takes the platform by value, as the callback's parameter is gone by the time
        // of a click.
        return el("button")
            .cls(platform == current ? "platform-btn platform-btn-active" : "platform-btn")
            .on_click([edit, platform] {
              // Goes through select_platform so the platform and its export switches change in one
              // edit.
              edit([&](ProjectState& record) { select_platform(record, platform); });
            })(std::string(platform.label()));
      }));
}

// The picker shows `painted`, the colour the manual run uses; the hex field shows what is stored.
Node color_field(const ProjectEdit& edit, const char* label, SetText set_color, SetText set_hex,
                 const std::string& value, const std::string& painted, const char* placeholder) {
  // The limit of 7 characters fits "#" and six digits. Seven digits without "#" can still be
  // typed, but they become 8 characters with the "#" added and are not stored.
  return el("div").cls("color-field")(
      el("label")(label),
      el("div").cls("color-picker-row")(
          el("input")
              .attr("type", "color")
              .value(painted)
              .on_input([edit, set_color](const webui::Event& e) { set_color(edit, e.value); }),
          el("input")
              .attr("type", "text")
              .cls("hex-input")
              .value(value)
              .attr("placeholder", placeholder)
              .attr("maxlength", "7")
              .on_input([edit, set_hex](const webui::Event& e) { set_hex(edit, e.value); })));
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A colour input takes only "#rrggbb": the stored text when it is that already, else the colour
// the run falls back to (an empty or odd text would show black).
std::string picker_color(const std::string& stored, Rgba painted) {
  // The comparison demands that the check changes nothing: a stored "3B82F6" would come back as
  // "#3B82F6", so it is not passed on as it is.
  if (stored.starts_with('#') && hex_color_from_input(stored) == stored) return stored;
  // Two padded digits for each channel: 59, 130, 246 gives "#3B82F6", and a 0 is written "00",
  // which keeps the length at seven.
  return fmt::format("#{:02X}{:02X}{:02X}", painted.r, painted.g, painted.b);
}

}  // namespace

std::optional<std::string> hex_color_from_input(std::string_view typed) {
  // The "#" is added before measuring, so "3B82F6" and "#3B82F6" both reach 7. "##12345" has the
  // right length too, but its second "#" fails the digit test.
  std::string color = typed.starts_with('#') ? std::string(typed) : "#" + std::string(typed);
  if (color.size() != 7) return std::nullopt;
  for (std::size_t i = 1; i < color.size(); ++i)
    if (!is_hex_digit(color[i])) return std::nullopt;
  return color;
}

// Overwrites both switches, whatever was set by hand before: Desktop clears both, IosAndroid sets
// both, and Ios sets its own and clears the other.
void select_platform(ProjectState& project, PlatformType platform) {
  project.platform_type = platform;
  project.export_ios = platform == PlatformType::Ios || platform == PlatformType::IosAndroid;
  project.export_android =
      platform == PlatformType::Android || platform == PlatformType::IosAndroid;
}

Node render_build_config_card(ProjectScreen& s) {
  const ProjectEdit edit = project_edit(s);
  // A reference for this render only; the handlers built below must capture edit and not p.
  const ProjectState& p = s.project.read();
  std::vector<Node> fields;
  // One more than the table, for the Platform box that follows the text fields.
  fields.reserve(BUILD_FIELDS.size() + 1);
  for (const auto& f : BUILD_FIELDS) fields.push_back(text_field(edit, p, f));
  fields.push_back(field_box("Platform", render_platform_buttons(edit, p.platform_type),
                             "Controls which export targets are shown below"));
  return el("div").cls("card")(
      el("h2")("1. Build Config"),
      el("p").cls("hint card-hint")(
          "Used to generate build scripts for this project. They are written again before every "
          "build."),
      el("div").cls("build-config-grid")(std::move(fields)));
}

Node render_colors_section(ProjectScreen& s) {
  const ProjectEdit edit = project_edit(s);
  const ProjectState& p = s.project.read();
  // Primary has to be resolved first, since the resolved colour is an input to the secondary one.
  // The hex fields still get the stored texts, so an unfinished or empty value is not hidden by
  // its fallback.
  const Rgba primary = resolve_primary_color(p.primary_color);
  const Rgba secondary = resolve_secondary_color(p.secondary_color, primary);
  return el("div").cls("export-section")(
      el("p").cls("export-section-label")("Colors"),
      el("div").cls("color-inputs")(
          color_field(edit, "Primary", set_primary_color, set_primary_hex, p.primary_color,
                      picker_color(p.primary_color, primary), "#3B82F6"),
          color_field(edit, "Secondary", set_secondary_color, set_secondary_hex, p.secondary_color,
                      picker_color(p.secondary_color, secondary), "#FFFFFF")));
}

}  // namespace qf
