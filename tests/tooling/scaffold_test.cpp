/*
 * Checks that scaffold_new_project writes exact project files for the four platform choices, and
 * that it refuses a folder already in use without touching it. The expected texts are built from
 * the same awkward name, slug and bundle id that are passed in, each escaped by the rules of its
 * file format: TOML, Rust markup or XML. The helpers cargo and dioxus vary the two parts that
 * depend on the platform. Failure tests compare whole messages, so a change of wording in the
 * scaffolder must be repeated here.
 */
#include "tooling/scaffold.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support.h"

namespace qf {
namespace {

using test::read_text;
using test::TempDir;

// Quotes, a backslash, markup and braces: each must stay inside its string in every file.
const std::string APP_NAME = R"(Tom's "Best" <App> & C:\dir {x})";
// The quote must be escaped in both TOML files, where the slug becomes "tom\"s".
const std::string SLUG = R"(tom"s)";
// TOML needs only the quotes escaped here, while the property list needs entities for < > & and
// the quotes, so the same id has two expected spellings.
const std::string BUNDLE_ID = R"(com.tom.<best>&"q")";

// In a TOML string the backslash is doubled and double quotes are escaped; the apostrophe, markup
// and braces stay. C:\dir {x} therefore appears as C:\\dir {x}.
const std::string DIOXUS_MOBILE = R"([application]
name = "tom\"s"
default_platform = "mobile"

[web.app]
title = "Tom's \"Best\" <App> & C:\\dir {x}"

[web.resource]
style = []
script = []

[bundle]
identifier = "com.tom.<best>&\"q\""
publisher = "Kestrova"
icon = ["assets/icon.png"]
name = "Tom's \"Best\" <App> & C:\\dir {x}"
)";

// Text inside rsx! is a format string, where {x} would insert a variable named x. Literal braces
// are doubled, so {x} becomes {{x}} on top of the usual Rust string escapes.
const std::string MAIN_RS = R"(use dioxus::prelude::*;

fn main() {
    dioxus::launch(App);
}

#[component]
fn App() -> Element {
    rsx! {
        div {
h1 { "Tom's \"Best\" <App> & C:\\dir {{x}}" }
            p { "Hello, world!" }
        }
    }
}
)";

const std::string ENTITLEMENTS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>application-identifier</key>\n"
    "\t<string>com.tom.&lt;best&gt;&amp;&quot;q&quot;</string>\n"
    "\t<key>get-task-allow</key>\n"
    "\t<false/>\n"
    "</dict>\n"
    "</plist>\n";

// The features argument is pasted in as a finished TOML array, brackets and quotes included.
std::string cargo(const std::string& features) {
  return "[package]\n"
         "name = \"tom\\\"s\"\n"
         "version = \"0.1.0\"\n"
         "edition = \"2021\"\n"
         "\n"
         "[dependencies]\n"
         "dioxus = { version = \"0.6\", features = " +
         features + " }\n";
}

std::string dioxus(const std::string& default_platform) {
  std::string text = DIOXUS_MOBILE;
  // The 8 is the length of "mobile" with its two quotes. The default_platform line holds the only
  // quoted match, so nothing else in the text changes.
  text.replace(text.find("\"mobile\""), 8, "\"" + default_platform + "\"");
  return text;
}

TEST(Scaffold, WritesEachPlatformsFilesByteForByte) {
  struct Case {
    PlatformType platform;
    std::string features;
    std::string default_platform;
    bool ios_files;
  };
  // Android shares the mobile feature with iOS but gets no entitlements or build number, and only
  // the combined platform adds router.
  const Case cases[] = {
      {PlatformType::Desktop, R"(["desktop"])", "desktop", false},
      {PlatformType::Ios, R"(["mobile"])", "mobile", true},
      {PlatformType::Android, R"(["mobile"])", "mobile", false},
      {PlatformType::IosAndroid, R"(["mobile", "router"])", "mobile", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform.label());
    TempDir dir;
    const auto project = dir / "parent" / "app";  // the parents are created too
    auto r = scaffold_new_project(project, APP_NAME, SLUG, BUNDLE_ID, c.platform);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(project / "Cargo.toml"), cargo(c.features));
    EXPECT_EQ(read_text(project / "Dioxus.toml"), dioxus(c.default_platform));
    EXPECT_EQ(read_text(project / "src" / "main.rs"), MAIN_RS);
    EXPECT_EQ(read_text(project / ".gitignore"), "/target\nquiltframe.json\n.env\n");
    EXPECT_TRUE(std::filesystem::is_directory(project / "assets"));
    EXPECT_EQ(std::filesystem::exists(project / "Entitlements.plist"), c.ios_files);
    EXPECT_EQ(std::filesystem::exists(project / "build_number.txt"), c.ios_files);
    if (c.ios_files) {
      EXPECT_EQ(read_text(project / "Entitlements.plist"), ENTITLEMENTS);
      EXPECT_EQ(read_text(project / "build_number.txt"), "1\n");
    }
    // The file is listed in .gitignore, yet scaffolding itself does not create it.
    EXPECT_FALSE(std::filesystem::exists(project / "quiltframe.json"));
  }
}

// Every file below a folder with its content, to see that nothing changed.
std::map<std::string, std::string> tree(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  // Folders get a marker as content, so a newly added empty folder would also show up in a
  // comparison. Keys are relative paths and the map sorts them, so the order of the directory
  // listing has no effect.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    files[entry.path().lexically_relative(dir).string()] =
        entry.is_directory() ? "(folder)" : read_text(entry.path());
  return files;
}

TEST(Scaffold, AFolderThatHoldsAnythingIsLeftAloneAndAnEmptyOneIsUsed) {
  TempDir dir;
  const auto project = dir / "app";
  test::write_text(project / "quiltframe.json", "{\"app_name\": \"Mine\"}\n");
  test::write_text(project / "Cargo.toml", "old");
  test::write_text(project / "build_number.txt", "41\n");
  test::write_text(project / "src" / "main.rs", "// my code\n");
  // Three of these files sit at paths the scaffolder writes for iOS, so an overwrite, an extra
  // file or a new assets folder would make the later comparison fail.
  const auto before = tree(project);
  auto r = scaffold_new_project(project, "Plain", "plain", "com.x.plain", PlatformType::Ios);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), project.string() +
                           " already exists and is not empty — choose another slug or folder, or "
                           "open it with Open Existing…");
  EXPECT_EQ(tree(project), before);

  // What counts is whether the folder is empty, not whether it exists.
  const auto empty = dir / "empty";
  std::filesystem::create_directories(empty);
  ASSERT_TRUE(scaffold_new_project(empty, "Plain", "plain", "com.x.plain", PlatformType::Ios));
  EXPECT_EQ(read_text(empty / "build_number.txt"), "1\n");
  EXPECT_NE(read_text(empty / "Cargo.toml").find("name = \"plain\"\n"), std::string::npos);
}

TEST(Scaffold, FailuresReportTheStepAndTheSystemError) {
  TempDir dir;
  test::write_text(dir / "taken", "a file, not a folder");
  // The project path is first a regular file and then a path below that file. Both fail while
  // creating src/, the first step, with the same system error; the first is not reported as a
  // folder that is not empty.
  for (const auto& project : {dir / "taken", dir / "taken" / "app"}) {
    SCOPED_TRACE(project.string());
    auto r = scaffold_new_project(project, "A", "a", "com.a", PlatformType::Ios);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot create src/: Not a directory");
  }
  EXPECT_EQ(read_text(dir / "taken"), "a file, not a folder");
  // The message is tested directly, without having to provoke a failed write of main.rs.
  EXPECT_EQ(main_rs_write_error("Permission denied"),
            "Cannot write src/main.rs: Permission denied");
}

}  // namespace
}  // namespace qf
