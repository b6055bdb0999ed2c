/*
 * Tests the tab bar of the output panel, its badges and the content under each tab. The tests put
 * logs, phases and paths straight into the screen's signals and then settle, so no generation,
 * build or upload has to run. A tab is chosen by a click or through the output_tab signal, and
 * both lead to the same content. One test also counts the operations sent to the page, because a
 * long log must not be sent again for each new line.
 */
#include "ui/output_panel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "generation_host.h"

namespace qf {
namespace {

using testing::classes;
using testing::GenerationScreenTest;
using testing::texts;
using webui::testing::PageNode;
namespace fs = std::filesystem;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class OutputPanel : public GenerationScreenTest {
 protected:
  std::vector<const PageNode*> tabs() { return h().find_all(".output-panel .output-tabs button"); }
  // Gives one string per tab: the class and text of its first child joined by a colon, or an empty
  // string for a tab without one. A count reads "tab-badge:12"; a spinner has no text, so nothing
  // follows its colon.
  std::vector<std::string> badges() {
    std::vector<std::string> out;
    for (const PageNode* tab : tabs()) {
      const auto inner = tab->elements();
      out.push_back(inner.empty() ? ""
                                  : inner[0]->attr("class").value_or("") + ":" + inner[0]->text());
    }
    return out;
  }
  const PageNode& content() { return h().find(".output-panel .output-content"); }
};

TEST_F(OutputPanel, NeverGeneratedProjectShowsTheEmptyTexts) {
  write_project(ProjectState::with_defaults());
  // Read before the screen opens, so that a save made while opening would be noticed too, not just
  // one caused by a tab.
  const std::string file_before = file_text(project_dir_ / PROJECT_FILE_NAME);
  open();
  // The two children are the tab bar and the content.
  EXPECT_EQ(h().find("div.card.output-panel").elements().size(), 2u);
  EXPECT_EQ(texts(tabs()), (std::vector<std::string>{"Progress", "Generated Images",
                                                     "Saved Screenshots", "🚀 Publish", "🔨 Build"}));
  EXPECT_EQ(badges(), std::vector<std::string>(5, ""));

  struct Case {
    int tab;
    std::vector<std::string> classes;
    std::string empty;  // "" where nothing shows yet
  };
  // The tab numbers are positions in the bar and must match the values of OutputTab, as the cast
  // below compares the two. The active class goes between the common class and the tab's own one.
  const Case cases[] = {
      {0,
       {"output-tab active", "output-tab", "output-tab", "output-tab output-tab-publish",
        "output-tab output-tab-build"},
       "Progress will appear here when you generate screenshots."},
      {1,
       {"output-tab", "output-tab active", "output-tab", "output-tab output-tab-publish",
        "output-tab output-tab-build"},
       "Generated previews will appear here."},
      {2,
       {"output-tab", "output-tab", "output-tab active", "output-tab output-tab-publish",
        "output-tab output-tab-build"},
       "Saved file paths will appear here."},
      {3,
       {"output-tab", "output-tab", "output-tab", "output-tab active output-tab-publish",
        "output-tab output-tab-build"},
       ""},
      {4,
       {"output-tab", "output-tab", "output-tab", "output-tab output-tab-publish",
        "output-tab active output-tab-build"},
       ""},
  };
  // The Publish and Build tabs hold their panes.
  const char* panes[] = {nullptr, nullptr, nullptr, "publish-panel", "build-panel"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    // The first tab is not clicked, which shows that the panel starts on Progress.
    if (c.tab != 0) h().click(*tabs()[c.tab]);
    EXPECT_EQ(screen().output_tab.peek(), static_cast<OutputTab>(c.tab));
    EXPECT_EQ(classes(tabs()), c.classes);
    if (!c.empty.empty()) {
      EXPECT_EQ(h().find(".output-content p.output-empty").text(), c.empty);
      EXPECT_EQ(content().elements().size(), 1u);
    }
    if (panes[c.tab] != nullptr) {
      // The pane is the single child, so no empty text stands beside it.
      ASSERT_EQ(content().elements().size(), 1u);
      EXPECT_TRUE(content().elements()[0]->has_class(panes[c.tab]));
    }
  }
  // Choosing a tab is no project edit.
  EXPECT_EQ(file_text(project_dir_ / PROJECT_FILE_NAME), file_before);
}

TEST_F(OutputPanel, ReopenedProjectShowsItsCountsAtOnce) {
  auto project = ProjectState::with_defaults();
  // Twelve entries give a badge of two digits and an easy check on the order.
  for (int i = 1; i <= 12; ++i)
    project.generated_urls.push_back(fmt::format("/localimg/%2Fs{}", i));
  project.output_paths = {{"iOS iPhone 6.7\" Display [en-US] #1", "/out/a.png"},
                          {"Android Phone", "/out/b.png"}};
  write_project(project);
  open();
  // The counts come from the loaded project, without opening the tabs they belong to. Progress has
  // no badge, since its log starts empty with each screen.
  EXPECT_EQ(badges(), (std::vector<std::string>{"", "tab-badge:12", "tab-badge:2", "", ""}));
  EXPECT_TRUE(h().exists("p.output-empty"));

  h().click(*tabs()[1]);
  const auto items = h().find_all(".output-content .preview-grid div.preview-item");
  ASSERT_EQ(items.size(), 12u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    const auto parts = items[i]->elements();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->tag, "p");
    EXPECT_EQ(parts[0]->attr("class"), "preview-label");
    // Labels count from 1, so the entry at index 0 is "Screen 1".
    EXPECT_EQ(parts[0]->text(), fmt::format("Screen {}", i + 1));
    EXPECT_EQ(parts[1]->tag, "img");
    // The whole attribute list is compared, so an extra attribute or another order fails too.
    EXPECT_EQ(parts[1]->attrs, (std::vector<std::pair<std::string, std::string>>{
                                   {"class", "preview-img"}, {"src", project.generated_urls[i]}}));
  }

  h().click(*tabs()[2]);
  const auto rows = h().find_all(".output-content div.output-row");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(content().elements().size(), 2u);  // the rows sit in the content itself
  // Turns a row into "class=text" parts, so that order, class and text are checked in one
  // comparison.
  const auto row_parts = [](const PageNode* row) {
    std::vector<std::string> out;
    for (const PageNode* part : row->elements())
      out.push_back(part->attr("class").value_or("") + "=" + part->text());
    return out;
  };
  EXPECT_EQ(row_parts(rows[0]),
            (std::vector<std::string>{"output-label=iOS iPhone 6.7\" Display [en-US] #1",
                                      "output-path=/out/a.png"}));
  EXPECT_EQ(row_parts(rows[1]),
            (std::vector<std::string>{"output-label=Android Phone", "output-path=/out/b.png"}));
}

TEST_F(OutputPanel, ProgressLinesAreShownAsStoredWithOnePlainClass) {
  write_project(ProjectState::with_defaults());
  open();
  // One line looks like a heading, one mentions an error and one has a warning sign. None of this
  // may change the class or the text.
  const ActivityLog log{"─── Generating locale: en-US (1 image(s)) ───", "render error here",
                        "⚠ odd line"};
  screen().progress_log.set(log);
  h().settle();
  EXPECT_EQ(badges()[0], "tab-badge:3");
  const auto lines = h().find_all(".output-content div.log-scroll p");
  EXPECT_EQ(texts(lines), log);
  EXPECT_EQ(classes(lines), std::vector<std::string>(3, "log-line"));
}

// A long log costs the page only what is added: a new line is the only line sent, and a log that
// starts over shows its own lines, not the old ones with new ones behind.
TEST_F(OutputPanel, LogPanesSendOnlyNewLinesAndFollowALogThatStartsOver) {
  write_project(ProjectState::with_defaults());
  open();
  struct Pane {
    OutputTab tab;
    // A copy of the screen's own signal: setting it here changes what the screen draws, which the
    // checks below depend on.
    webui::Signal<ActivityLog> log;
    const char* lines;
  };
  // The three panes draw their logs in different places but have to behave alike, so the same
  // steps run on each.
  const Pane panes[] = {
      {OutputTab::Progress, screen().progress_log, ".output-content div.log-scroll p"},
      {OutputTab::Publish, screen().publish_log, ".publish-log-scroll p"},
      {OutputTab::Build, screen().build_log, ".build-log-scroll p"},
  };
  for (const Pane& pane : panes) {
    SCOPED_TRACE(static_cast<int>(pane.tab));
    // The pane must be the one showing, or its lines would not be on the page to count.
    screen().output_tab.set(pane.tab);
    ActivityLog log;
    for (int i = 0; i < 300; ++i) log.push_back(fmt::format("line {}", i));
    pane.log.set(log);
    h().settle();
    ASSERT_EQ(h().count(pane.lines), 300u);

    pane.log.update([](ActivityLog& l) { l.push_back("✅ one more"); });
    h().settle();
    // Placed as the tail of the pane's list, which the page may lay out at its own pace.
    const auto ops = h().last_ops();
    // One element, one text and one append for the 301st line. Drawing the list afresh would send
    // hundreds of each.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "el"), 1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "text"), 1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "appendall"), 1);
    EXPECT_EQ(h().find_all(pane.lines).back()->text(), "✅ one more");

    // Cleared and refilled before the page saw the empty log: the new lines, and only those.
    pane.log.set({});
    // The page still shows 301 lines at this point, and the refilled log has 400. Going by length
    // alone, it would look like 99 lines added to the old ones, so the restart has to be noticed
    // in some other way.
    pane.log.update([](ActivityLog& l) {
      for (int i = 0; i < 400; ++i) l.push_back(fmt::format("again {}", i));
    });
    h().settle();
    const auto lines = h().find_all(pane.lines);
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines.front()->text(), "again 0");
    EXPECT_EQ(lines.back()->text(), "again 399");

    // The opposite case, a log that becomes shorter: of the 400 lines none may stay behind.
    pane.log.set({"short"});
    h().settle();
    EXPECT_EQ(texts(h().find_all(pane.lines)), std::vector<std::string>{"short"});
  }
}

TEST_F(OutputPanel, PathsThatAreNotUtf8ShowTheReplacementCharacter) {
  write_project(ProjectState::with_defaults());
  open();
  screen().project.update([](ProjectState& p) {
    // The byte E9 would need two more bytes to form a character, but a dot follows. It is
    // therefore shown as one replacement character, and the rest of the path stays readable.
    p.output_paths = {{"Android Phone", fs::path(std::string("/out/caf\xE9.png"))}};
  });
  screen().output_tab.set(OutputTab::SavedScreenshots);
  h().settle();
  EXPECT_EQ(h().find(".output-row .output-path").text(), "/out/caf\uFFFD.png");
}

TEST_F(OutputPanel, ClickingTheSelectedTabChangesNothing) {
  write_project(ProjectState::with_defaults());
  open();
  h().click(*tabs()[1]);
  // Counted after the first click, which did change the tab, so that the differences below belong
  // to the second click alone.
  const auto renders = h().render_count();
  const auto batches = h().batches().size();
  h().click(*tabs()[1]);
  h().settle();
  EXPECT_EQ(screen().output_tab.peek(), OutputTab::GeneratedImages);
  EXPECT_EQ(h().batches().size(), batches);
  // One more render is allowed as long as it sends nothing to the page, which the batch count
  // checks.
  EXPECT_LE(h().render_count(), renders + 1);
}

// The screen stays on the Progress tab throughout, so the spinner must come from the tab bar and
// not from the build pane.
TEST_F(OutputPanel, BuildTabSpinsWhileABuildRunsWhateverTabIsSelected) {
  write_project(ProjectState::with_defaults());
  open();
  // Running and finished phases alternate, so the spinner has to appear, go away and come back on
  // the same page.
  const struct {
    BuildPhase phase;
    bool spinner;
  } cases[] = {
      {BuildPhase::running("build_ios.sh"), true},
      {BuildPhase::success("build_ios.sh"), false},
      {BuildPhase::running("build_android.sh"), true},
      {BuildPhase::error("exit status 1"), false},
      {BuildPhase::Idle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase.text);
    screen().build_phase.set(c.phase);
    h().settle();
    EXPECT_EQ(badges()[4], c.spinner ? "spinner spinner-dark:" : "");
    // The spinner adds no text, so the label stays the same while it turns.
    EXPECT_EQ(tabs()[4]->text(), "🔨 Build");
  }
  // The Publish tab has no indicator, also during an upload.
  screen().publish_phase.set(PublishPhase::Running);
  h().settle();
  EXPECT_EQ(badges()[3], "");
}

// Calls the list renderers directly, with no page. An empty list gives no element at all, so the
// text for an empty tab has to come from the panel around it.
TEST(OutputPanelLists, RenderersGiveOneElementPerEntryInOrder) {
  const auto count = [](const webui::Node& group) { return group->children.size(); };
  EXPECT_EQ(count(render_progress_log({"a", "b", "c"})), 3u);
  EXPECT_EQ(count(render_preview_items({"/localimg/x", "/localimg/y"})), 2u);
  EXPECT_EQ(count(render_output_rows({})), 0u);
}

}  // namespace
}  // namespace qf
