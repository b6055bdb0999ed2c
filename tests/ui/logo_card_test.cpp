// The logo card: the dialog, the copy into assets/ and its fallbacks, the preview and removal.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/local_image_url.h"
#include "tests/ui/project_screen_fixture.h"
#include "ui/logo_card.h"

namespace qf::testing {
namespace {

using webui::testing::PageNode;

// Missing parent folders are made first, so a test can name a path in a folder that does not exist
// yet.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as the empty string, so a missing copy shows up as a wrong
// text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives 0 for a file that is not there, which the caller takes as "no file to compare".
ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class LogoCardTest : public ProjectScreenTest {
 protected:
  // The answer is queued before the click, since the click is what opens the dialog. settle then
  // lets the work after the answer finish, so callers can look at the result at once.
  void choose(const fs::path& picked) {
    dialogs_.answer({picked});
    h().click(h().find_text("Choose Logo…", "button"));
    h().settle();
  }
  fs::path assets() const { return project_dir_ / "assets"; }
};

TEST_F(LogoCardTest, ShowsTheChooserAndNoPreviewWithoutALogo) {
  write_project(new_project());
  open();
  // The card is found by way of its heading; its second child is the hint.
  const PageNode& card = *h().find_text("2. App Logo (optional)", "h2").parent;
  EXPECT_EQ(card.attr("class"), "card");
  EXPECT_EQ(card.elements().at(1)->text(),
            "Upload your app icon to use as a watermark / logo overlay.");
  const PageNode& row = h().find(".logo-upload-row");
  // With no logo the chooser button is alone in the row.
  ASSERT_EQ(row.elements().size(), 1u);
  EXPECT_EQ(row.elements()[0]->attr("class"), "btn");
  EXPECT_FALSE(h().exists(".logo-preview"));
}

TEST_F(LogoCardTest, ThePickedLogoIsCopiedIntoAssetsAndPreviewed) {
  write_project(new_project());
  // The pick lies outside the project folder, so a stored path under assets/ can only come from
  // the copy.
  const fs::path picked = root_ / "design" / "My Icon.png";
  write_file(picked, "new logo");
  open();
  choose(picked);

  // One click asks once, with a filter for the image types that can be chosen.
  ASSERT_EQ(dialogs_.requests().size(), 1u);
  EXPECT_EQ(dialogs_.requests()[0],
            (ScriptedDialogs::Request{ScriptedDialogs::Kind::File,
                                      "Choose App Logo",
                                      {FileFilter{"Images", {"png", "jpg", "jpeg"}}}}));
  const fs::path copy = assets() / "My Icon.png";
  EXPECT_EQ(read_file(copy), "new logo");
  // The project refers to the copy and not to the picked file.
  EXPECT_EQ(saved().logo_path, copy);
  const PageNode& img = h().find(".logo-preview img.logo-thumb");
  EXPECT_EQ(img.attr("src"), local_image_url(copy));
  // The slash that starts the absolute path is encoded as well, so the whole path is a single
  // segment of the address.
  EXPECT_TRUE(img.attr("src")->starts_with("/localimg/%2F"));
  EXPECT_EQ(img.attr("alt"), "Logo preview");
  EXPECT_EQ(h().find(".logo-info .logo-path").text(), copy.string());
  EXPECT_EQ(h().find(".logo-info .logo-path").attr("title"), copy.string());
  const PageNode& remove = h().find(".logo-info button.btn-remove");
  EXPECT_EQ(remove.attr("title"), "Remove logo");
  EXPECT_EQ(remove.text(), "✕");
}

TEST_F(LogoCardTest, CopyOutcomes) {
  struct Case {
    const char* name;
    // Sets up the files for one case and returns the path that the dialog will answer with.
    std::function<fs::path(const fs::path& root, const fs::path& assets)> prepare;  // the pick
    bool stored_copy;  // else the picked path itself
  };
  // The cases fall into two groups. Either the project ends up with assets/icon.png, copied or
  // already there, or the copy cannot be made and the picked path is stored instead, so the choice
  // is not lost.
  const std::vector<Case> cases = {
      {"a file of the same name in assets is replaced",
       [](const fs::path& root, const fs::path& assets) {
         write_file(assets / "icon.png", "old");
         write_file(root / "icon.png", "new logo");
         return root / "icon.png";
       },
       true},
      {"the file in assets itself is kept as it is",
       [](const fs::path&, const fs::path& assets) {
         write_file(assets / "icon.png", "new logo");
         return assets / "icon.png";
       },
       true},
      {"the same file reached through another path is not copied onto itself",
       [](const fs::path&, const fs::path& assets) {
         write_file(assets / "icon.png", "new logo");
         // The path runs through "." and "..", so it differs from assets/icon.png as text but
         // names the same file. Comparing the texts would miss that, and a copy onto itself could
         // destroy the content.
         return assets / "." / ".." / "assets" / "icon.png";
       },
       true},
      {"an unreadable pick keeps the picked path",
       [](const fs::path& root, const fs::path&) { return root / "missing" / "icon.png"; }, false},
      {"assets that cannot be made keep the picked path",
       [](const fs::path& root, const fs::path& assets) {
         // A plain file with the folder's name keeps the folder from being created.
         write_file(assets, "a file where the folder should be");
         write_file(root / "icon.png", "new logo");
         return root / "icon.png";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no assets folder and a project without a logo, so nothing left by the
    // case before can satisfy the checks.
    fs::remove_all(assets());
    write_project(new_project());
    const fs::path picked = c.prepare(root_, assets());
    // Taken before the choice, to tell later whether the file was left in place.
    const ino_t picked_inode = inode(picked);
    open();
    choose(picked);
    const fs::path copy = assets() / "icon.png";
    EXPECT_EQ(saved().logo_path, c.stored_copy ? copy : picked);
    if (c.stored_copy) {
      EXPECT_EQ(read_file(copy), "new logo");
      // Where the pick already was the stored file, the same inode number shows that it was not
      // swapped for a new file. A pick from elsewhere is a different file from its copy and skips
      // this check.
      if (picked_inode != 0 && fs::equivalent(picked, copy)) EXPECT_EQ(inode(copy), picked_inode);
    }
    EXPECT_EQ(h().find(".logo-path").text(), (c.stored_copy ? copy : picked).string());
  }
}

// The root path has no last part to name a copy after, so it is stored as it is and the assets
// folder is not even made.
TEST_F(LogoCardTest, APathWithoutAFileNameIsStoredAsPicked) {
  write_project(new_project());
  open();
  choose("/");
  EXPECT_EQ(saved().logo_path, fs::path("/"));
  EXPECT_FALSE(fs::exists(assets()));
}

TEST_F(LogoCardTest, ACancelledDialogChangesNothing) {
  write_project(new_project());
  open();
  // Done after opening, so that a save caused by the cancelled dialog would be noticed.
  forget_file();
  dialogs_.cancel();
  h().click(h().find_text("Choose Logo…", "button"));
  h().settle();
  EXPECT_FALSE(file_saved());
  EXPECT_FALSE(h().exists(".logo-preview"));
}

TEST_F(LogoCardTest, RemovingTheLogoKeepsTheCopiedFile) {
  write_project(new_project());
  const fs::path picked = root_ / "icon.png";
  write_file(picked, "logo");
  open();
  choose(picked);
  h().click(".logo-info .btn-remove");
  EXPECT_FALSE(saved().logo_path.has_value());
  EXPECT_FALSE(h().exists(".logo-preview"));
  // Removal clears the reference in the project and leaves the file alone.
  EXPECT_TRUE(fs::exists(assets() / "icon.png"));
}

TEST_F(LogoCardTest, AnOddlyNamedLogoShowsReplacementCharacters) {
  auto project = new_project();
  // The byte F0 announces a four-byte character, but a plain "g" follows, so the name is not valid
  // UTF-8. This project object only carries the path; it is not the one written to disk.
  project.logo_path = fs::path(std::string("/pics/l\xF0go.png"));
  // Such a path cannot be written into the file; the screen shows it all the same.
  write_project(new_project());
  open();
  screen().project.update([&](ProjectState& p) { p.logo_path = project.logo_path; });
  h().flush();
  // The one bad byte becomes one replacement character, whose UTF-8 form is EF BF BD, and the
  // letters around it stay.
  EXPECT_EQ(h().find(".logo-path").text(), "/pics/l\xEF\xBF\xBDgo.png");
  EXPECT_EQ(h().find(".logo-thumb").attr("src"),
            "/localimg/%2Fpics%2Fl%EF%BF%BDgo.png");  // no such file: the preview stays empty
}

TEST_F(LogoCardTest, EditsMadeWhileTheDialogIsOpenSurvive) {
  write_project(new_project());
  const fs::path picked = root_ / "icon.png";
  write_file(picked, "logo");
  // This dialog keeps its answer back until answer_file is called, which leaves time to edit the
  // project in between.
  HeldDialogs held;
  open(&held);
  h().click(h().find_text("Choose Logo…", "button"));
  h().input(h().find(".build-config-field input"), "Typed meanwhile");
  held.answer_file(picked);
  h().settle();
  // Both changes must be there. Had the logo been written into a copy of the project taken at the
  // click, the name typed meanwhile would be lost.
  EXPECT_EQ(saved().app_name, "Typed meanwhile");
  EXPECT_EQ(saved().logo_path, assets() / "icon.png");
}

}  // namespace
}  // namespace qf::testing
