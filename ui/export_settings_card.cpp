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

// One family of target rows: its table, its flag list and the prefix of its checkbox ids.
struct TargetRows {
  std::span<const ExportTarget> table;
  Flags flags;
  const char* id_prefix;
};

constexpr TargetRows DESKTOP_ROWS{DESKTOP_TARGETS, &ProjectState::desktop_targets, "chk-desktop-"};
constexpr TargetRows IOS_ROWS{IOS_TARGETS, &ProjectState::ios_targets, "chk-ios-"};
constexpr TargetRows ANDROID_ROWS{ANDROID_TARGETS, &ProjectState::android_targets, "chk-android-"};

bool checked(const webui::Event& e) {
  return e.value == "true";
}

// toggle_desktop_target, toggle_ios_target, toggle_android_target: a row beyond its list has no
// flag to change, but the record is saved all the same.
Node target_rows(const ProjectEdit& edit, const ProjectState& p, const TargetRows& rows) {
  const std::vector<bool>& flags = p.*rows.flags;
  std::vector<Node> out;
  out.reserve(rows.table.size());
  for (std::size_t i = 0; i < rows.table.size(); ++i) {
    const ExportTarget& target = rows.table[i];
    std::string id = rows.id_prefix + std::to_string(i);
    const Flags field = rows.flags;
    out.push_back(el("div").cls("export-target-row")(
        el("input")
            .attr("type", "checkbox")
            .id(id)
            .checked(target_enabled(flags, i))
            .on_change([edit, field, i](const webui::Event& e) {
              edit([&](ProjectState& record) {
                auto& list = record.*field;
                if (i < list.size()) list[i] = checked(e);
              });
            }),
        el("label").attr("for", id).cls("export-target-label")(
            el("span").cls("export-target-name")(std::string(target.label)),
            el("span").cls("export-target-dim")(
                fmt::format("{}×{}", target.width, target.height)))));
  }
  return el("div").cls("export-targets")(std::move(out));
}

Node desktop_section(const ProjectEdit& edit, const ProjectState& p) {
  return el("div").cls("export-section")(
      el("div").cls("export-platform-header")(
          el("span").cls("export-platform-label")("🖥  Desktop")),
      target_rows(edit, p, DESKTOP_ROWS),
      el("p").cls("settings-hint")(
          "Run your desktop app and take a screenshot, then add the screenshot as a source image "
          "above."));
}

// The iOS and Android sections: a switch for the platform (toggle_export_ios,
// toggle_export_android), and its rows while it is on.
struct PlatformSection {
  bool ProjectState::*enabled;
  const char* id;
  const char* label_class;
  const char* label;
  TargetRows rows;
};

constexpr PlatformSection IOS_SECTION{&ProjectState::export_ios, "chk-ios",
                                      "export-platform-label export-ios-label", "iOS", IOS_ROWS};
constexpr PlatformSection ANDROID_SECTION{&ProjectState::export_android, "chk-android",
                                          "export-platform-label export-android-label", "Android",
                                          ANDROID_ROWS};

Node platform_section(const ProjectEdit& edit, const ProjectState& p,
                      const PlatformSection& section) {
  const bool on = p.*section.enabled;
  const auto enabled = section.enabled;
  return el("div").cls("export-section")(
      el("div").cls("export-platform-header")(
          el("input")
              .attr("type", "checkbox")
              .id(section.id)
              .checked(on)
              .on_change([edit, enabled](const webui::Event& e) {
                edit([&](ProjectState& record) { record.*enabled = checked(e); });
              }),
          el("label").attr("for", section.id).cls(section.label_class)(section.label)),
      webui::when(on, [&] { return target_rows(edit, p, section.rows); }));
}

}  // namespace

Node render_export_settings_card(ProjectScreen& s) {
  const ProjectEdit edit = project_edit(s);
  const ProjectState& p = s.project.read();
  const PlatformType platform = p.platform_type;
  const bool show_ios =
      platform == PlatformType::Ios || platform == PlatformType::IosAndroid || p.export_ios;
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
