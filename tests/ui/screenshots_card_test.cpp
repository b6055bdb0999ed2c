// The screenshots card: language tabs and their menu, the images of the selected language and
// their captions, kept aligned by index and mirrored for the first language.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/local_image_url.h"
#include "model/tables.h"
#include "tests/ui/project_screen_fixture.h"
#include "ui/screenshots_card.h"

namespace qf::testing {
namespace {

using webui::testing::PageNode;

// Each test writes a project file, opens the screen on it and works the page like a user. The
// helpers read tabs, image rows and captions back from the page by their class names, while
// saved() gives what reached the file and screen().project the live record. Comparing the three
// shows whether a step changed only the view, the record, or the file as well. Where a test must
// prove that a step did or did not save, forget_file() comes first, so that file_saved() speaks of
// that step alone.
class ScreenshotsCardTest : public ProjectScreenTest {
 protected:
  // The list must not be empty, since front() is taken as the project's language. It is read from
  // project.locales because the argument has been moved from by then.
  void open_with(std::vector<std::string> locales) {
    auto project = new_project();
    project.locales = std::move(locales);
    project.locale = project.locales.front();
    write_project(project);
    open();
  }
  std::vector<std::string> tab_names() { return texts(h().find_all(".lang-tab .lang-tab-name")); }
  std::string active_tab() { return h().find(".lang-tab.lang-tab-active .lang-tab-name").text(); }
  // The search finds the element holding the name; its parent is the whole tab, which takes the
  // click and also holds the remove button. Tests fetch the tab anew for each use, because adding
  // or removing a language redraws the bar.
  const PageNode& tab(const std::string& name) {
    return *h().find_text(name, ".lang-tab-name").parent;
  }
  // The answer has to be queued before the click, as the dialog asks for it during the click or
  // soon after. settle() then lets the chosen files reach the record and the page.
  void choose_images(std::vector<fs::path> files) {
    dialogs_.answer(std::move(files));
    h().click(h().find_text("Choose Images…", "button"));
    h().settle();
  }
  std::vector<std::string> shown_paths() {
    return texts(h().find_all(".source-item .source-path"));
  }
  // Titles are read from the inputs' current values, not from the record, so a caption left at the
  // wrong row after a removal shows up here.
  std::vector<std::string> shown_titles() {
    std::vector<std::string> out;
    for (const auto* inputs : h().find_all(".source-item .manual-inputs"))
      out.push_back(inputs->elements().at(0)->value());
    return out;
  }
  // Rows count from 0. Within a row the title is input 0 and the description input 1, and at()
  // throws on a missing row instead of reading past the end.
  const PageNode& title_input(std::size_t i) {
    return *h().find_all(".source-item .manual-inputs").at(i)->elements().at(0);
  }
  const PageNode& description_input(std::size_t i) {
    return *h().find_all(".source-item .manual-inputs").at(i)->elements().at(1);
  }
};

TEST_F(ScreenshotsCardTest, OneTabPerLanguageAndOnlyEnglishCannotBeRemoved) {
  open_with({"en-US", "fr-FR", "xx-YY"});
  const PageNode& card = h().find(".card.card-screenshots");
  EXPECT_EQ(card.elements().at(0)->attr("class"), "lang-tab-bar");
  // A code that is not in the language table, such as xx-YY, is shown as the code itself.
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"English", "French", "xx-YY"}));
  EXPECT_EQ(active_tab(), "English");
  EXPECT_EQ(classes(h().find_all(".lang-tab")),
            (std::vector<std::string>{"lang-tab lang-tab-active", "lang-tab", "lang-tab"}));
  // The English tab holds its name and nothing else; the others have a second element, the remove
  // button.
  EXPECT_EQ(tab("English").elements().size(), 1u);
  for (const char* name : {"French", "xx-YY"}) {
    const auto parts = tab(name).elements();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1]->attr("class"), "lang-tab-remove");
    EXPECT_EQ(parts[1]->attr("title"), "Remove language");
    EXPECT_EQ(parts[1]->text(), "×");
  }
  const PageNode& add = h().find(".lang-tab-add-wrapper button.lang-tab-add");
  EXPECT_EQ(add.attr("title"), "Add language");
  EXPECT_EQ(add.text(), "+");
  EXPECT_EQ(h().find(".lang-tab-bar-right .lang-tab-bar-right-inner .lang-tab-images-row "
                     "button.btn.btn-sm")
                .text(),
            "Choose Images…");
  EXPECT_EQ(h().find(".lang-tab-images-hint").text(),
            "Images added here are specific to this language tab.");
  EXPECT_FALSE(h().exists(".source-count"));
  EXPECT_EQ(h().find("p.source-empty").text(),
            "Add source screenshots for this language tab to get started.");
}

// The selected tab belongs to the view only: the project keeps its own language, here en-US, while
// French is shown.
TEST_F(ScreenshotsCardTest, TabsSelectTheLanguageWithoutSaving) {
  open_with({"en-US", "fr-FR"});
  forget_file();
  // The menu is opened first so that the tab click can be seen to close it.
  h().click(".lang-tab-add");
  h().click(tab("French"));
  EXPECT_EQ(active_tab(), "French");
  EXPECT_FALSE(h().exists(".lang-picker-dropdown"));
  EXPECT_FALSE(file_saved());
  EXPECT_EQ(screen().project.peek().locale, "en-US");
}

TEST_F(ScreenshotsCardTest, TheMenuOffersTheMissingLanguagesInTableOrder) {
  open_with({"en-US", "fr-FR"});
  EXPECT_FALSE(h().exists(".lang-picker-dropdown"));
  h().click(".lang-tab-add");
  EXPECT_EQ(h().find(".lang-tab-add").attr("class"), "lang-tab-add lang-tab-add-open");
  EXPECT_TRUE(h().exists(".lang-tab-add-wrapper .lang-picker-backdrop"));
  // The expected names and codes come from LANGUAGES itself, minus the two the project has, so the
  // test checks the order without repeating the table.
  std::vector<std::string> names, codes;
  for (const auto& lang : LANGUAGES) {
    if (lang.code == "en-US" || lang.code == "fr-FR") continue;
    names.emplace_back(lang.name);
    codes.emplace_back(lang.code);
  }
  EXPECT_EQ(texts(h().find_all(".lang-picker-dropdown .lang-picker-item .lang-picker-name")),
            names);
  EXPECT_EQ(texts(h().find_all(".lang-picker-item .lang-picker-code")), codes);
  EXPECT_FALSE(h().exists(".lang-picker-empty"));

  h().click(".lang-picker-backdrop");
  EXPECT_FALSE(h().exists(".lang-picker-dropdown"));
  EXPECT_EQ(h().find(".lang-tab-add").attr("class"), "lang-tab-add");
  // The button is a toggle: the first of these clicks opens the menu, the second closes it.
  h().click(".lang-tab-add");
  h().click(".lang-tab-add");
  EXPECT_FALSE(h().exists(".lang-picker-dropdown"));
}

TEST_F(ScreenshotsCardTest, AddingALanguageStoresItSelectsItAndClosesTheMenu) {
  // English is not the first language here, so the test also shows that the new code goes to the
  // end and that the project's language stays fr-FR.
  open_with({"fr-FR", "en-US"});
  h().click(".lang-tab-add");
  h().click(h().find_text("Turkish", ".lang-picker-name"));
  const ProjectState disk = saved();
  EXPECT_EQ(disk.locales, (std::vector<std::string>{"fr-FR", "en-US", "tr"}));
  EXPECT_EQ(disk.locale, "fr-FR");
  // at() throws on a missing key, so this also proves that adding a language creates its image and
  // caption lists, both empty.
  EXPECT_EQ(disk.locale_sources.at("tr"), std::vector<fs::path>{});
  EXPECT_EQ(disk.locale_texts.at("tr"), std::vector<TextPair>{});
  EXPECT_EQ(active_tab(), "Turkish");
  EXPECT_FALSE(h().exists(".lang-picker-dropdown"));
}

TEST_F(ScreenshotsCardTest, AddingALanguageThatIsThereOnlySelectsIt) {
  open_with({"en-US"});
  h().click(".lang-tab-add");
  forget_file();
  // The language arrives before the menu is drawn again, so its item is still there.
  const PageNode& french = h().find_text("French", ".lang-picker-name");
  // There is no flush after the update, so the page still offers French although the record
  // already has it.
  screen().project.update([](ProjectState& p) { p.locales.push_back("fr-FR"); });
  h().click(french);
  // The click finds the code in the list, so it neither adds it twice nor saves; it only selects
  // the tab and closes the menu.
  EXPECT_FALSE(file_saved());
  EXPECT_EQ(screen().project.peek().locales, (std::vector<std::string>{"en-US", "fr-FR"}));
  EXPECT_EQ(active_tab(), "French");
  EXPECT_FALSE(h().exists(".lang-picker-dropdown"));
}

TEST_F(ScreenshotsCardTest, WithEveryLanguageAddedTheMenuSaysSo) {
  std::vector<std::string> all;
  for (const auto& lang : LANGUAGES) all.emplace_back(lang.code);
  std::vector<std::string> all_and_own = all;
  all_and_own.push_back("xx-YY");
  std::vector<std::string> ten_without_urdu = all;
  // Taking Urdu out and putting xx-YY in leaves the list as long as the table. A check that merely
  // compared the two lengths would wrongly report that everything was added.
  std::erase(ten_without_urdu, "ur");
  ten_without_urdu.push_back("xx-YY");
  struct Case {
    const char* name;
    std::vector<std::string> locales;
    std::vector<std::string> offered;
    bool all_added;
  };
  const std::vector<Case> cases = {
      {"the whole table", all, {}, true},
      // The message follows what is left to offer, not how many languages the project has.
      {"the whole table and a code of its own", all_and_own, {}, true},
      {"ten languages, one of them not from the table", ten_without_urdu, {"Urdu"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own project and opens the screen again, so no menu state carries over
    // from the case before.
    open_with(c.locales);
    h().click(".lang-tab-add");
    EXPECT_EQ(texts(h().find_all(".lang-picker-item .lang-picker-name")), c.offered);
    EXPECT_EQ(h().exists(".lang-picker-dropdown p.lang-picker-empty"), c.all_added);
    if (c.all_added) {
      EXPECT_EQ(h().find(".lang-picker-dropdown p.lang-picker-empty").text(),
                "All languages added");
    }
  }
}

TEST_F(ScreenshotsCardTest, RemovingTheActiveLanguageKeepsItsImagesForLater) {
  auto project = new_project();
  project.locales = {"en-US", "fr-FR"};
  project.locale_sources["fr-FR"] = {"/shots/fr1.png"};
  project.locale_texts["fr-FR"] = {{"Bonjour", "Salut"}};
  write_project(project);
  open();
  h().click(tab("French"));
  // The menu is opened before the removal, both to see that it stays open and so that French can
  // be picked from it again below.
  h().click(".lang-tab-add");
  h().click(*tab("French").elements().at(1));  // its ×, bubbling to the tab as the page does
  EXPECT_EQ(tab_names(), std::vector<std::string>{"English"});
  EXPECT_EQ(active_tab(), "English");
  EXPECT_TRUE(h().exists(".lang-picker-dropdown"));  // removing leaves the menu open
  ProjectState disk = saved();
  EXPECT_EQ(disk.locales, std::vector<std::string>{"en-US"});
  EXPECT_EQ(disk.locale, "en-US");
  // Removing a language takes its code out of locales only. Its images and captions stay in their
  // maps under the same code.
  EXPECT_EQ(disk.locale_sources.at("fr-FR"), std::vector<fs::path>{"/shots/fr1.png"});
  EXPECT_EQ(disk.locale_texts.at("fr-FR"), (std::vector<TextPair>{{"Bonjour", "Salut"}}));

  // Adding French again finds the lists kept above and leaves them alone; empty lists, as Turkish
  // gets in the earlier test, would lose the image and its caption.
  h().click(h().find_text("French", ".lang-picker-name"));
  EXPECT_EQ(active_tab(), "French");
  EXPECT_EQ(shown_paths(), std::vector<std::string>{"/shots/fr1.png"});
  EXPECT_EQ(shown_titles(), std::vector<std::string>{"Bonjour"});
}

TEST_F(ScreenshotsCardTest, RemovingAnotherLanguageKeepsTheActiveTab) {
  // French is both the first language and the project's own, so removing it must also move the
  // project's language: the list becomes en-US, tr and the language en-US.
  open_with({"fr-FR", "en-US", "tr"});
  h().click(tab("Turkish"));
  h().click(*tab("French").elements().at(1));
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"English", "Turkish"}));
  // Turkish moves from the third place to the second and is still active, so the selection follows
  // the language and not its position.
  EXPECT_EQ(active_tab(), "Turkish");
  EXPECT_EQ(saved().locale, "en-US");
  // The tab that took the removed one's place did not get its click either.
  h().click(*tab("Turkish").elements().at(1));
  EXPECT_EQ(active_tab(), "English");
}

TEST_F(ScreenshotsCardTest, TheRemoveButtonStopsTheClickInThePage) {
  open_with({"en-US", "fr-FR"});
  // This checks the mark on the button alone. What a click on it does, including that the tab
  // around it is not selected, is covered by the two removal tests above.
  EXPECT_EQ(h().find(".lang-tab-remove").attr("data-qf-stop"), "click");
}

TEST_F(ScreenshotsCardTest, ChosenImagesAreAppendedOnceWithCaptionsToMatch) {
  auto project = new_project();
  project.locale_sources["en-US"] = {"/shots/b.png"};
  project.locale_texts["en-US"] = {{"B", "bee"}};
  write_project(project);
  open();
  // Four paths give two new images. The doubled slash still names the known b.png, and the
  // trailing slash still names the c.png chosen just before it, so duplicates are caught against
  // the list and within the choice itself.
  choose_images({"/shots/a.png", "/shots//b.png", "/shots/c.png", "/shots/c.png/"});
  ASSERT_EQ(dialogs_.requests().size(), 1u);
  EXPECT_EQ(dialogs_.requests()[0],
            (ScriptedDialogs::Request{
                ScriptedDialogs::Kind::Files, "", {FileFilter{"Images", {"png", "jpg", "jpeg"}}}}));
  const ProjectState disk = saved();
  // Known images keep their places and new ones follow in the order chosen: b, then a and c.
  EXPECT_EQ(disk.locale_sources.at("en-US"),
            (std::vector<fs::path>{"/shots/b.png", "/shots/a.png", "/shots/c.png"}));
  // One empty caption is added for each new image, which keeps caption i belonging to image i.
  EXPECT_EQ(disk.locale_texts.at("en-US"), (std::vector<TextPair>{{"B", "bee"}, {}, {}}));
  EXPECT_EQ(h().find(".source-count").text(), "3 image(s)");

  // All of them known already: nothing new, saved all the same.
  forget_file();
  choose_images({"/shots/a.png"});
  EXPECT_TRUE(file_saved());
  EXPECT_EQ(saved().locale_sources.at("en-US").size(), 3u);
  forget_file();
  // A cancelled dialog differs from a choice that brings nothing new: it does not save at all.
  dialogs_.cancel();
  h().click(h().find_text("Choose Images…", "button"));
  h().settle();
  EXPECT_FALSE(file_saved());
}

TEST_F(ScreenshotsCardTest, ImagesGoToTheLanguageOfTheClick) {
  open_with({"en-US", "fr-FR"});
  HeldDialogs held;
  // The project is on disk already; this opens the screen a second time with a dialog that gives
  // no answer until answer_files() is called.
  open(&held);
  h().click(tab("French"));
  h().click(h().find_text("Choose Images…", "button"));
  // The tab changes while the dialog is still open. The images must go to French, where the button
  // was clicked, so the language has to be fixed at the click and not read when the answer comes.
  h().click(tab("English"));
  held.answer_files({"/shots/fr.png"});
  h().settle();
  EXPECT_EQ(saved().locale_sources.at("fr-FR"), std::vector<fs::path>{"/shots/fr.png"});
  EXPECT_EQ(saved().locale_sources.at("en-US"), std::vector<fs::path>{});
  EXPECT_EQ(active_tab(), "English");
  EXPECT_TRUE(h().exists(".source-empty"));
}

TEST_F(ScreenshotsCardTest, ImageRowsShowThePathThumbnailAndCaptions) {
  auto project = new_project();
  // The byte E9 followed by a space is not valid UTF-8, yet it is a legal file name on Linux. The
  // space also ends the hex escape.
  const fs::path odd(std::string("/shots/caf\xE9 1.png"));
  project.locale_sources["en-US"] = {"/shots/one.png", "/shots/two.png"};
  project.locale_texts["en-US"] = {{"Welcome", "Start here"}};
  write_project(project);
  open();
  // This path is put straight into the live record rather than into the project file, and flush()
  // draws the third row.
  screen().project.update([&](ProjectState& p) { p.locale_sources["en-US"].push_back(odd); });
  h().flush();
  const auto rows = h().find_all(".source-list .source-item");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(texts(h().find_all(".source-index")), (std::vector<std::string>{"1.", "2.", "3."}));
  // The invalid byte is shown as the replacement character U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(shown_paths(), (std::vector<std::string>{"/shots/one.png", "/shots/two.png",
                                                     "/shots/caf\xEF\xBF\xBD 1.png"}));
  EXPECT_EQ(h().find_all(".source-path").at(2)->attr("title"), "/shots/caf\xEF\xBF\xBD 1.png");
  EXPECT_EQ(h().find_all("img.source-thumb").at(0)->attr("src"), local_image_url("/shots/one.png"));
  // The whole path becomes one URL segment: slashes turn into %2F, the space into %20, and the
  // replacement character into its three encoded bytes.
  EXPECT_EQ(h().find_all("img.source-thumb").at(2)->attr("src"),
            "/localimg/%2Fshots%2Fcaf%EF%BF%BD%201.png");
  EXPECT_EQ(title_input(0).attr("class"), "text-input small-input");
  EXPECT_EQ(title_input(0).attr("placeholder"), "Title (e.g. Welcome)");
  EXPECT_EQ(description_input(0).attr("placeholder"), "Short description…");
  EXPECT_EQ(title_input(0).value(), "Welcome");
  EXPECT_EQ(description_input(0).value(), "Start here");
  // The second image had no caption in the project, so its row has an empty title.
  EXPECT_EQ(title_input(1).value(), "");
  // The button is reached by position, as third element of the row's second part, so moving it
  // within the row fails the test too.
  const PageNode& remove = *rows[0]->elements().at(1)->elements().at(2);
  EXPECT_EQ(remove.attr("class"), "btn-remove");
  EXPECT_EQ(remove.attr("title"), "Remove image");
  EXPECT_EQ(remove.text(), "✕");
}

TEST_F(ScreenshotsCardTest, CaptionsPadTheListAndMirrorOnlyTheFirstLanguage) {
  auto project = new_project();
  project.locales = {"en-US", "fr-FR"};
  project.locale_sources["en-US"] = {"/s/1.png", "/s/2.png", "/s/3.png"};
  project.locale_sources["fr-FR"] = {"/s/f1.png"};
  project.locale_texts["en-US"] = {{"one", ""}};
  project.locale_texts["fr-FR"] = {{"un", ""}};
  // The manual texts are one shorter than the images, which lets the test reach an index that
  // exists for the image but not for the mirror.
  project.manual_texts = {{"one", ""}, {"two", ""}};
  write_project(project);
  open();
  // Loading pads the caption lists to the images; take the record back to one caption.
  screen().project.update([](ProjectState& p) { p.locale_texts["en-US"].resize(1); });
  h().flush();

  // The caption list has one entry and index 2 is edited, so it grows to three with an empty
  // caption in the middle. The manual texts have no index 2; they are neither written nor
  // extended.
  h().input(title_input(2), "Three");
  ProjectState disk = saved();
  EXPECT_EQ(disk.locale_texts.at("en-US"), (std::vector<TextPair>{{"one", ""}, {}, {"Three", ""}}));
  EXPECT_EQ(disk.manual_texts, (std::vector<TextPair>{{"one", ""}, {"two", ""}}));

  h().input(description_input(1), "Second");
  h().input(title_input(0), "One!");
  disk = saved();
  // Only the edited field is mirrored, not the whole caption: manual text 1 takes the new
  // description but keeps its title "two", although the language's own title there is empty.
  EXPECT_EQ(disk.manual_texts, (std::vector<TextPair>{{"One!", ""}, {"two", "Second"}}));
  EXPECT_EQ(disk.locale_texts.at("en-US")[1], (TextPair{"", "Second"}));

  h().click(tab("French"));
  h().input(title_input(0), "Un!");
  disk = saved();
  EXPECT_EQ(disk.locale_texts.at("fr-FR")[0].title, "Un!");
  // French is not the first language, so its edit at index 0 leaves the manual text at index 0
  // alone.
  EXPECT_EQ(disk.manual_texts[0].title, "One!");
}

TEST_F(ScreenshotsCardTest, RemovingAnImageRemovesItsCaption) {
  auto project = new_project();
  project.locales = {"en-US", "fr-FR"};
  project.locale_sources["en-US"] = {"/s/1.png", "/s/2.png"};
  project.locale_texts["en-US"] = {{"one", "1"}, {"two", "2"}};
  project.manual_texts = {{"one", "1"}, {"two", "2"}};
  project.locale_sources["fr-FR"] = {"/s/f1.png", "/s/f2.png"};
  project.locale_texts["fr-FR"] = {{"un", ""}, {"deux", ""}};
  write_project(project);
  open();

  h().click(tab("French"));
  // The selector takes the first match, so this removes row 0 and leaves f2 with its caption
  // "deux".
  h().click(".source-item .btn-remove");
  ProjectState disk = saved();
  EXPECT_EQ(disk.locale_sources.at("fr-FR"), std::vector<fs::path>{"/s/f2.png"});
  EXPECT_EQ(disk.locale_texts.at("fr-FR"), (std::vector<TextPair>{{"deux", ""}}));
  // French is the second language, so both manual texts survive the removal.
  EXPECT_EQ(disk.manual_texts.size(), 2u);
  EXPECT_EQ(shown_titles(), std::vector<std::string>{"deux"});

  h().click(tab("English"));
  h().click(".source-item .btn-remove");
  disk = saved();
  EXPECT_EQ(disk.locale_sources.at("en-US"), std::vector<fs::path>{"/s/2.png"});
  EXPECT_EQ(disk.locale_texts.at("en-US"), (std::vector<TextPair>{{"two", "2"}}));
  // English comes first, so the manual text at the same index goes with the image and the rest
  // stay aligned.
  EXPECT_EQ(disk.manual_texts, (std::vector<TextPair>{{"two", "2"}}));
  EXPECT_EQ(h().find(".source-count").text(), "1 image(s)");

  h().click(".source-item .btn-remove");
  EXPECT_FALSE(h().exists(".source-count"));
  EXPECT_FALSE(h().exists(".source-list"));
  EXPECT_TRUE(h().exists(".source-empty"));
  // After the last image is gone the language keeps its key with an empty list; at() would throw
  // otherwise.
  EXPECT_TRUE(saved().locale_texts.at("en-US").empty());
}

TEST(SourceImageEdits, IndexesBeyondTheListsChangeNothing) {
  ProjectState p = ProjectState::with_defaults();
  p.locale_sources["en-US"] = {"/s/1.png"};
  p.locale_texts["en-US"] = {{"one", ""}};
  const ProjectState before = p;
  // With one image the only valid index is 0, so 1 is just past the end.
  remove_source_image(p, "en-US", 1);
  remove_source_image(p, "de", 0);
  // Comparing the whole state also shows that the call for "de" did not create empty lists for it.
  EXPECT_EQ(p, before);
  // A caption of an unknown language creates its list, padded to the index.
  set_source_caption(p, "de", 1, CaptionField::Description, "zwei");
  EXPECT_EQ(p.locale_texts.at("de"), (std::vector<TextPair>{{}, {"", "zwei"}}));
  // Writing a caption at index 1 does not make the manual texts grow to match.
  EXPECT_TRUE(p.manual_texts.empty());
}

}  // namespace
}  // namespace qf::testing
