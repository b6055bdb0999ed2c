/*
 * Draws the export card: desktop rows, iOS and Android sections with a switch each, and the
 * colours. Constant descriptions pair a member of the project record with the function that
 * changes it, so one row builder and one section builder serve the different platforms. A checkbox
 * event is turned into a bool, passed to the paired function and applied through the project edit.
 */
#include "ui/export_settings_card.h"

#include <fmt/core.h>

#include <span>
#include <string>
#include <vector>

#include "model/tables.h"
#include "ui/build_config_card.h"
#include "ui/project_edit.h"

namespace qf {

namespace {

using webui::el;
using webui::Node;

using Flags = std::vector<bool> ProjectState::*;

// The checkbox state arrives as text; anything other than "true" counts as off.
bool checked(const webui::Event& e) {
  return e.value == "true";
}

// A row beyond its list has no flag to change, but the record is saved all the same.
void toggle_target(const ProjectEdit& edit, Flags flags, std::size_t i, bool on) {
  edit([&](ProjectState& record) {
    // The reference matters: a copy would take the change and leave the record as it was. Position
    // i in the list stands for row i of the target table, so reordering a table would hand saved
    // choices to other targets.
    auto& list = record.*flags;
    if (i < list.size()) list[i] = on;
  });
}
// This wrapper and the two after it fix the flag list, which gives them the common signature that
// TargetRows stores as a plain function pointer.
void toggle_desktop_target(const ProjectEdit& edit, std::size_t i, bool on) {
  toggle_target(edit, &ProjectState::desktop_targets, i, on);
}
void toggle_ios_target(const ProjectEdit& edit, std::size_t i, bool on) {
  toggle_target(edit, &ProjectState::ios_targets, i, on);
}
void toggle_android_target(const ProjectEdit& edit, std::size_t i, bool on) {
  toggle_target(edit, &ProjectState::android_targets, i, on);
}

// Changes the switch alone. The platform and the flags of the single targets stay, so switching on
// again brings back the same ticks.
void toggle_export_ios(const ProjectEdit& edit, bool on) {
  edit([&](ProjectState& record) { record.export_ios = on; });
}
void toggle_export_android(const ProjectEdit& edit, bool on) {
  edit([&](ProjectState& record) { record.export_android = on; });
}

// One family of target rows: its table, its flag list, the prefix of its checkbox ids and the
// handler of its switches.
struct TargetRows {
  // A view and not a copy, so the table must outlive the description.
  std::span<const ExportTarget> table;
  // Must be the same list that toggle changes, or a click would alter a row of another family.
  Flags flags;
  // The row number is appended, so "chk-ios-" gives "chk-ios-0" for the first row. The prefixes
  // have to differ between families, because labels find their checkbox by id.
  const char* id_prefix;
  void (*toggle)(const ProjectEdit&, std::size_t, bool);
};

constexpr TargetRows DESKTOP_ROWS{DESKTOP_TARGETS, &ProjectState::desktop_targets, "chk-desktop-",
                                  toggle_desktop_target};
constexpr TargetRows IOS_ROWS{IOS_TARGETS, &ProjectState::ios_targets, "chk-ios-",
                              toggle_ios_target};
constexpr TargetRows ANDROID_ROWS{ANDROID_TARGETS, &ProjectState::android_targets, "chk-android-",
                                  toggle_android_target};

Node target_rows(const ProjectEdit& edit, const ProjectState& p, const TargetRows& rows) {
  const std::vector<bool>& flags = p.*rows.flags;
  std::vector<Node> out;
  out.reserve(rows.table.size());
  // Runs over the table and not the flags, so a record with a shorter list still shows every
  // target; target_enabled settles the state of rows past its end.
  for (std::size_t i = 0; i < rows.table.size(); ++i) {
    const ExportTarget& target = rows.table[i];
    std::string id = rows.id_prefix + std::to_string(i);
    // The function pointer and the index are captured by value, since the handler is called long
    // after this loop has ended.
    const auto toggle = rows.toggle;
    out.push_back(el("div").cls("export-target-row")(
        el("input")
            .attr("type", "checkbox")
            .id(id)
            .checked(target_enabled(flags, i))
            .on_change([edit, toggle, i](const webui::Event& e) { toggle(edit, i, checked(e)); }),
        el("label").attr("for", id).cls("export-target-label")(
            el("span").cls("export-target-name")(std::string(target.label)),
            el("span").cls("export-target-dim")(
                fmt::format("{}×{}", target.width, target.height)))));
  }
  return el("div").cls("export-targets")(std::move(out));
}

// Binds the desktop table. Its iOS and Android counterparts have the same form so that
// PlatformSection can point at them.
Node render_desktop_target_rows(const ProjectEdit& edit, const ProjectState& p) {
  return target_rows(edit, p, DESKTOP_ROWS);
}
Node render_ios_target_rows(const ProjectEdit& edit, const ProjectState& p) {
  return target_rows(edit, p, IOS_ROWS);
}
Node render_android_target_rows(const ProjectEdit& edit, const ProjectState& p) {
  return target_rows(edit, p, ANDROID_ROWS);
}

// Has no switch of its own: whether it appears depends on the chosen platform alone.
Node desktop_section(const ProjectEdit& edit, const ProjectState& p) {
  return el("div").cls("export-section")(
      el("div").cls("export-platform-header")(
          el("span").cls("export-platform-label")("🖥  Desktop")),
      render_desktop_target_rows(edit, p),
      el("p").cls("settings-hint")(
          "Run your desktop app and take a screenshot, then add the screenshot as a source image "
          "above."));
}

// The iOS and Android sections: a switch for the platform, and its rows while it is on.
struct PlatformSection {
  // The flag shown here must be the one that toggle writes, otherwise the checkbox would not
  // follow its own click.
  bool ProjectState::*enabled;
  const char* id;
  const char* label_class;
  const char* label;
  void (*toggle)(const ProjectEdit&, bool);
  Node (*rows)(const ProjectEdit&, const ProjectState&);
};

constexpr PlatformSection IOS_SECTION{&ProjectState::export_ios,
                                      "chk-ios",
                                      "export-platform-label export-ios-label",
                                      "iOS",
                                      toggle_export_ios,
                                      render_ios_target_rows};
constexpr PlatformSection ANDROID_SECTION{&ProjectState::export_android,
                                          "chk-android",
                                          "export-platform-label export-android-label",
                                          "Android",
                                          toggle_export_android,
                                          render_android_target_rows};

Node platform_section(const ProjectEdit& edit, const ProjectState& p,
                      const PlatformSection& section) {
  // One flag sets the tick and decides whether the rows are built. Rows that are not drawn keep
  // their flags in the record.
  const bool on = p.*section.enabled;
  const auto toggle = section.toggle;
  return el("div").cls("export-section")(
      el("div").cls("export-platform-header")(
          el("input")
              .attr("type", "checkbox")
              .id(section.id)
              .checked(on)
              .on_change([edit, toggle](const webui::Event& e) { toggle(edit, checked(e)); }),
          el("label").attr("for", section.id).cls(section.label_class)(section.label)),
      webui::when(on, [&] { return section.rows(edit, p); }));
}

}  // namespace

Node render_export_settings_card(ProjectScreen& s) {
  const ProjectEdit edit = project_edit(s);
  const ProjectState& p = s.project.read();
  const PlatformType platform = p.platform_type;
  // The export flag counts as well as the platform, so on Desktop with export_ios on, the section
  // is there to switch it off. Doing so removes the section, as nothing else holds it. With Ios or
  // IosAndroid chosen it stays, even when switched off, and can be switched on again.
  const bool show_ios =
      platform == PlatformType::Ios || platform == PlatformType::IosAndroid || p.export_ios;
  // The same rule for Android; both sections can show together, also beside the desktop one.
  const bool show_android =
      platform == PlatformType::Android || platform == PlatformType::IosAndroid || p.export_android;
  return el("div").cls("card export-settings-card")(
      el("h2")("3. Export Settings"),
      el("div").cls("export-settings-grid")(
          webui::when(platform == PlatformType::Desktop, [&] { return desktop_section(edit, p); }),
          webui::when(show_ios, [&] { return platform_section(edit, p, IOS_SECTION); }),
          webui::when(show_android, [&] { return platform_section(edit, p, ANDROID_SECTION); }),
          render_colors_section(s)));
}

}  // namespace qf
