/*
 * Creates the starting files of a new Dioxus project. scaffold_new_project first makes sure the
 * target holds nothing, then creates the folders, then writes the manifests and the main source,
 * returning at the first failure with earlier results left in place. The remaining files are
 * optional extras whose write errors are ignored. The text builders only compose strings, each
 * escaping its values for the syntax of its file.
 */
#include "tooling/scaffold.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <system_error>

#include "platform/encoding/encoding.h"
#include "platform/files/files.h"
#include "tooling/escape.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// features is a ready TOML array, brackets included, and goes into Cargo.toml unescaped;
// default_platform is bare text that gets its quotes in Dioxus.toml.
struct PlatformTemplate {
  std::string_view features;
  std::string_view default_platform;
};

// Indexed by PlatformType::Value.
constexpr std::array<PlatformTemplate, 4> PLATFORM_TEMPLATES{{
    {R"(["desktop"])", "desktop"},          // Desktop
    {R"(["mobile"])", "mobile"},            // Ios
    {R"(["mobile"])", "mobile"},            // Android
    {R"(["mobile", "router"])", "mobile"},  // IosAndroid
}};

// The enum value is used as an index without a range check, so a new platform needs a row in the
// table at the matching position.
const PlatformTemplate& platform_template(PlatformType platform) {
  return PLATFORM_TEMPLATES[static_cast<PlatformType::Value>(platform)];
}

bool has_ios(PlatformType platform) {
  return platform == PlatformType::Ios || platform == PlatformType::IosAndroid;
}

// Scaffolding replaces Cargo.toml, Dioxus.toml and src/main.rs, so it goes only where there is
// nothing to lose: a folder that does not exist yet or is empty. A folder that cannot be listed
// counts as not empty.
std::expected<void, std::string> check_nothing_to_lose(const fs::path& project_dir) {
  std::error_code ec;
  // A path that is missing or is a plain file passes here; with a plain file, creating the src
  // folder below it then fails and reports the error.
  if (!fs::is_directory(project_dir, ec)) return {};
  if (fs::is_empty(project_dir, ec) && !ec) return {};
  return std::unexpected(fmt::format(
      "{} already exists and is not empty — choose another slug or folder, or open it with Open "
      "Existing…",
      path_display(project_dir)));
}

// Also creates missing parents, so making src creates the project folder itself. A folder that
// already exists is no error.
std::expected<void, std::string> make_folder(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("Cannot create {}/: {}", name, ec.message()));
  return {};
}

// The message carries the short name given by the caller and not the full path.
std::expected<void, std::string> write_reported(const fs::path& path, std::string_view name,
                                                const std::string& text) {
  auto written = replace_file(path, text);
  if (!written) return std::unexpected(fmt::format("Cannot write {}: {}", name, written.error()));
  return {};
}

}  // namespace

std::string main_rs_write_error(const std::string& system_error) {
  return fmt::format("Cannot write src/main.rs: {}", system_error);
}

// Doubled braces come out as single ones, while the lone pair after features takes the array:
// IosAndroid gives features = ["mobile", "router"].
std::string cargo_toml_text(const std::string& slug, PlatformType platform) {
  return fmt::format(
      "[package]\n"
      "name = \"{}\"\n"
      "version = \"0.1.0\"\n"
      "edition = \"2021\"\n"
      "\n"
      "[dependencies]\n"
      "dioxus = {{ version = \"0.6\", features = {} }}\n",
      toml_escape(slug), platform_template(platform).features);
}

// The slug names the application, while the display name serves as both the window title and the
// bundle name. Arguments fill the braces in order, so a new line in the text needs its argument at
// the same place.
std::string dioxus_toml_text(const std::string& app_name, const std::string& slug,
                             const std::string& bundle_id, PlatformType platform) {
  return fmt::format(
      "[application]\n"
      "name = \"{}\"\n"
      "default_platform = \"{}\"\n"
      "\n"
      "[web.app]\n"
      "title = \"{}\"\n"
      "\n"
      "[web.resource]\n"
      "style = []\n"
      "script = []\n"
      "\n"
      "[bundle]\n"
      "identifier = \"{}\"\n"
      "publisher = \"Kestrova\"\n"
      "icon = [\"assets/icon.png\"]\n"
      "name = \"{}\"\n",
      toml_escape(slug), platform_template(platform).default_platform, toml_escape(app_name),
      toml_escape(bundle_id), toml_escape(app_name));
}

// Two rounds of brace doubling meet here. Those in the template are undone by fmt, but those in
// the escaped name are kept, since fmt does not scan its arguments: A{b} is written as A{{b}},
// which rsx shows as A{b}.
std::string main_rs_text(const std::string& app_name) {
  return fmt::format(
      "use dioxus::prelude::*;\n"
      "\n"
      "fn main() {{\n"
      "    dioxus::launch(App);\n"
      "}}\n"
      "\n"
      "#[component]\n"
      "fn App() -> Element {{\n"
      "    rsx! {{\n"
      "        div {{\n"
      "h1 {{ \"{}\" }}\n"
      "            p {{ \"Hello, world!\" }}\n"
      "        }}\n"
      "    }}\n"
      "}}\n",
      rsx_text_escape(app_name));
}

// Keeps build output, quiltframe.json and the .env file, where keystore passwords may be set, out
// of version control.
std::string gitignore_text() {
  return "/target\nquiltframe.json\n.env\n";
}

// The bundle id is escaped because it becomes XML character data. With get-task-allow false, a
// debugger may not attach to the signed app.
std::string entitlements_text(const std::string& bundle_id) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>application-identifier</key>\n"
      "\t<string>{}</string>\n"
      "\t<key>get-task-allow</key>\n"
      "\t<false/>\n"
      "</dict>\n"
      "</plist>\n",
      xml_escape(bundle_id));
}

std::string build_number_text() {
  return "1\n";
}

std::expected<void, std::string> scaffold_new_project(const fs::path& project_dir,
                                                      const std::string& app_name,
                                                      const std::string& slug,
                                                      const std::string& bundle_id,
                                                      PlatformType platform) {
  // Must come before the first make_folder, whose src folder would make an empty project folder
  // count as not empty.
  if (auto r = check_nothing_to_lose(project_dir); !r) return r;
  if (auto r = make_folder(project_dir / "src", "src"); !r) return r;
  if (auto r = make_folder(project_dir / "assets", "assets"); !r) return r;
  if (auto r =
          write_reported(project_dir / "Cargo.toml", "Cargo.toml", cargo_toml_text(slug, platform));
      !r)
    return r;
  if (auto r = write_reported(project_dir / "Dioxus.toml", "Dioxus.toml",
                              dioxus_toml_text(app_name, slug, bundle_id, platform));
      !r)
    return r;
  // Uses the shared message function instead of write_reported, so the wording of this error is
  // defined in one place.
  if (auto r = replace_file(project_dir / "src" / "main.rs", main_rs_text(app_name)); !r)
    return std::unexpected(main_rs_write_error(r.error()));

  // A .gitignore the user already has is theirs; only a missing one is written.
  std::error_code ec;
  const auto gitignore = project_dir / ".gitignore";
  if (!fs::exists(fs::status(gitignore, ec)) || ec) (void)replace_file(gitignore, gitignore_text());

  // Only projects with an iOS target get these two files. Their results are dropped on purpose, so
  // a failed write here still counts as a successful scaffold.
  if (has_ios(platform)) {
    (void)replace_file(project_dir / "Entitlements.plist", entitlements_text(bundle_id));
    (void)replace_file(project_dir / "build_number.txt", build_number_text());
  }
  return {};
}

}  // namespace qf
