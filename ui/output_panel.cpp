/*
 * Draws the row of output tabs and the content of the selected one. The output_tab signal holds
 * the selection: a click sets it through the function in the tab's TABS row, and the panel is
 * drawn from its value. The badges and lists come from the progress log and the project record,
 * while the Publish and Build panes are drawn elsewhere. A new tab needs a row in TABS and a case
 * in both indicator and tab_content.
 */
#include "ui/output_panel.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "platform/encoding/encoding.h"
#include "ui/publish_build_panes.h"

namespace qf {

namespace {

using webui::el;
using webui::Node;

using TabSignal = webui::Signal<OutputTab>;

// Each only selects its tab: nothing is saved and no running task is touched.
void show_progress_tab(const TabSignal& t) {
  t.set(OutputTab::Progress);
}
void show_generated_tab(const TabSignal& t) {
  t.set(OutputTab::GeneratedImages);
}
void show_saved_tab(const TabSignal& t) {
  t.set(OutputTab::SavedScreenshots);
}
void show_publish_tab(const TabSignal& t) {
  t.set(OutputTab::Publish);
}
void show_build_tab(const TabSignal& t) {
  t.set(OutputTab::Build);
}

// The show function is a plain pointer, which lets the table be constexpr; it gets the signal as
// an argument when the tab is clicked.
struct TabRow {
  OutputTab tab;
  const char* text;
  const char* extra_class;  // after "output-tab" and "active"
  void (*show)(const TabSignal&);
};

// The buttons appear from left to right in this order.
constexpr std::array<TabRow, 5> TABS = {{
    {OutputTab::Progress, "Progress", "", show_progress_tab},
    {OutputTab::GeneratedImages, "Generated Images", "", show_generated_tab},
    {OutputTab::SavedScreenshots, "Saved Screenshots", "", show_saved_tab},
    {OutputTab::Publish, "🚀 Publish", "output-tab-publish", show_publish_tab},
    {OutputTab::Build, "🔨 Build", "output-tab-build", show_build_tab},
}};

// An empty list gets no badge at all rather than a "0".
Node badge(std::size_t count) {
  return webui::when(count > 0, [&] { return el("span").cls("tab-badge")(std::to_string(count)); });
}

// What follows a tab's text: a count, the running build's spinner, or nothing.
Node indicator(OutputTab tab, ProjectScreen& s) {
  // There is no default case, so a compiler can warn when a new OutputTab value is not handled;
  // the return after the switch covers values outside the enumeration.
  switch (tab) {
    case OutputTab::Progress:
      return badge(s.progress_log.read().size());
    case OutputTab::GeneratedImages:
      return badge(s.project.read().generated_urls.size());
    case OutputTab::SavedScreenshots:
      return badge(s.project.read().output_paths.size());
    case OutputTab::Publish:
      return {};
    case OutputTab::Build:
      return webui::when(s.build_phase.read() == BuildPhase::Running,
                         [] { return el("span").cls("spinner spinner-dark"); });
  }
  return {};
}

Node tab_button(const TabRow& row, OutputTab selected, ProjectScreen& s) {
  // The selected Publish tab gets "output-tab active output-tab-publish"; an unselected Progress
  // tab gets just "output-tab".
  std::string classes = row.tab == selected ? "output-tab active" : "output-tab";
  if (*row.extra_class != '\0') classes = classes + " " + row.extra_class;
  // Copied out so that the click handler refers to neither the screen nor the table row.
  const auto output_tab = s.output_tab;
  const auto show = row.show;
  return el("button").cls(classes).on_click([output_tab, show] { show(output_tab); })(
      row.text, indicator(row.tab, s));
}

// Every progress line is plain, whatever it says.
Node progress_line(const std::string& line) {
  return el("p").cls("log-line")(line);
}

Node empty_text(const char* text) {
  return el("p").cls("output-empty")(text);
}

Node tab_content(OutputTab selected, ProjectScreen& s) {
  switch (selected) {
    case OutputTab::Progress:
      // Unlike the two lists below, the log view is given the signal itself, not the lines read
      // from it, together with the function that draws one line.
      return log_view({.log = s.progress_log,
                       .line = progress_line,
                       .scroll_class = "log-scroll",
                       .empty_text = "Progress will appear here when you generate screenshots."});
    case OutputTab::GeneratedImages: {
      const auto& urls = s.project.read().generated_urls;
      // Tested first, so that an empty list shows a sentence instead of an empty grid.
      if (urls.empty()) return empty_text("Generated previews will appear here.");
      return el("div").cls("preview-grid")(render_preview_items(urls));
    }
    case OutputTab::SavedScreenshots: {
      const auto& entries = s.project.read().output_paths;
      if (entries.empty()) return empty_text("Saved file paths will appear here.");
      return render_output_rows(entries);
    }
    case OutputTab::Publish:
      return render_publish_pane(s);
    case OutputTab::Build:
      return render_build_pane(s);
  }
  return {};
}

}  // namespace

// Shares progress_line with the log view of the Progress tab, so a change to how a line looks
// reaches both.
Node render_progress_log(const std::vector<std::string>& lines) {
  return webui::each(lines, progress_line);
}

Node render_preview_items(const std::vector<std::string>& urls) {
  // Labels follow the position in the list, counted from one: the first address is "Screen 1"
  // whatever it points to.
  return webui::each_indexed(urls, [](std::size_t i, const std::string& url) {
    return el("div").cls("preview-item")(
        el("p").cls("preview-label")(fmt::format("Screen {}", i + 1)),
        el("img").cls("preview-img").attr("src", url));
  });
}

Node render_output_rows(const std::vector<OutputEntry>& entries) {
  return webui::each(entries, [](const OutputEntry& entry) {
    return el("div").cls("output-row")(el("span").cls("output-label")(entry.label),
                                       el("span").cls("output-path")(path_display(entry.path)));
  });
}

Node render_output_panel(ProjectScreen& s) {
  // Read once and passed on, so the highlighted button and the content below it agree within one
  // drawing.
  const OutputTab selected = s.output_tab.read();
  std::vector<Node> buttons;
  // Each button works out its own indicator, so the counts and the build spinner show on
  // unselected tabs too.
  for (const TabRow& row : TABS) buttons.push_back(tab_button(row, selected, s));
  return el("div").cls("card output-panel")(
      el("div").cls("output-tabs")(std::move(buttons)),
      el("div").cls("output-content")(tab_content(selected, s)));
}

}  // namespace qf
