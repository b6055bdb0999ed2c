/*
 * Turns project values into four finished shell scripts and stores them in the project folder.
 * ensure_build_scripts adds the configured keystores and hands over to write_build_scripts, which
 * refuses a bad slug before rendering anything. Rendering picks a keystore by slug, quotes the
 * values for the shell and puts them into the templates by position. Nothing is kept between
 * calls, so each run rebuilds the scripts from the values passed in.
 */
#include "tooling/build_scripts.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "platform/files/files.h"
#include "tooling/build_script_templates.h"
#include "tooling/escape.h"
#include "tooling/project_slug.h"
#include "tooling/text_case.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// Compared with the lower-cased slug, so this must stay in lower case or no slug can match it.
constexpr std::string_view LUMENOTE_SLUG = "lumenote";
constexpr std::string_view LUMENOTE_ALIAS = "upload";
// Both default paths hold $HOME unexpanded; the shell that runs the script resolves it, which is
// why keystore_path_word puts a fallback in double quotes.
constexpr std::string_view DEFAULT_RELEASE_KEYSTORE =
    "$HOME/code/dioxus/keystores/kestrova-release.keystore";
constexpr std::string_view DEFAULT_LUMENOTE_KEYSTORE =
    "$HOME/code/temp_duvadivuvuz_lumenote/keystores/reset_upload_key.jks";

// The signing values for one project. path_word is already quoted and must not be quoted again;
// the other fields are raw text.
struct Keystore {
  std::string path_word;  // a shell word
  std::string alias;
  std::string password;
  std::string password_key;
};

// A configured keystore path is taken literally, except that a leading "~/" or "$HOME/" still
// means the home folder, as it would in a shell.
std::string keystore_path_word(const std::optional<std::string>& configured,
                               std::string_view fallback) {
  if (!configured) return fmt::format("\"{}\"", fallback);
  // The home part stays outside the single quotes so that the shell expands it: ~/keys/a b.jks
  // becomes "$HOME"/'keys/a b.jks'.
  for (std::string_view home : {"~/", "$HOME/"})
    if (configured->starts_with(home))
      return "\"$HOME\"/" + shell_quote(configured->substr(home.size()));
  return shell_quote(*configured);
}

Keystore choose_keystore(const std::string& slug, const KeystoreConfig& config) {
  // Serves both the comparison and the key alias: a project with the slug MyApp signs with the
  // alias myapp.
  const std::string lower = to_lower_unicode(slug);
  if (lower == LUMENOTE_SLUG)
    return {keystore_path_word(config.lumenote_path, DEFAULT_LUMENOTE_KEYSTORE),
            std::string(LUMENOTE_ALIAS), config.lumenote_password.value_or(""),
            LUMENOTE_KEYSTORE_PASSWORD_KEY};
  return {keystore_path_word(config.release_path, DEFAULT_RELEASE_KEYSTORE), lower,
          config.release_password.value_or(""), RELEASE_KEYSTORE_PASSWORD_KEY};
}

// Fills %%SLOTn%% with slots[n] and the named shared blocks.
std::string fill_template(std::string_view text, const std::vector<std::string>& slots) {
  const std::array<std::pair<std::string_view, std::string_view>, 2> blocks{{
      {"%%ANDROID_SDK%%", templates::ANDROID_SDK},
      {"%%REPLACE_IN_FILE%%", templates::REPLACE_IN_FILE},
  }};
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto open = text.find("%%", at);
    if (open == std::string_view::npos) break;
    auto close = text.find("%%", open + 2);
    if (close == std::string_view::npos) break;
    auto marker = text.substr(open, close + 2 - open);
    std::optional<std::string_view> fill;
    for (const auto& [name, block] : blocks)
      if (marker == name) fill = block;
    if (marker.starts_with("%%SLOT")) {
      // Six characters of prefix and two of suffix surround the digits: %%SLOT12%% has ten
      // characters, so two are kept and n is 12. A marker without a number, or with one beyond the
      // list, throws.
      std::size_t n = std::stoul(std::string(marker.substr(6, marker.size() - 8)));
      fill = slots.at(n);
    }
    if (!fill) {  // not a marker ("${VAR%%.*}"): keep it and look further on
      // Only the opening pair is passed over, because the pair taken as its end may open a real
      // marker: in "${VAR%%.*} %%SLOT0%%" the second %% starts the slot.
      out.append(text.substr(at, open + 2 - at));
      at = open + 2;
      continue;
    }
    // Filled text is not scanned again, so an app name containing %%SLOT1%% stays as typed, and a
    // marker inside a shared block would stay unfilled.
    out.append(text.substr(at, open - at)).append(*fill);
    at = close + 2;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

}  // namespace

KeystoreConfig keystore_config(const EnvMap& env) {
  return {env_value(env, RELEASE_KEYSTORE_PATH_KEY), env_value(env, RELEASE_KEYSTORE_PASSWORD_KEY),
          env_value(env, LUMENOTE_KEYSTORE_PATH_KEY),
          env_value(env, LUMENOTE_KEYSTORE_PASSWORD_KEY)};
}

std::string old_android_package(const std::string& slug) {
  return "com.example." + upper_first_unicode(slug);
}

std::vector<BuildScript> render_build_scripts(const BuildScriptValues& v) {
  const auto q = [](const std::string& s) { return shell_quote(s); };
  const std::string old_package = old_android_package(v.project_slug);
  // XML entities come first and shell quotes second, at the slot, so A & B reaches the script as
  // 'A &amp; B'.
  const std::string label = xml_escape(v.app_name);
  const Keystore keystore = choose_keystore(v.project_slug, v.keystores);
  // The place in each list is the slot number, so reordering a list means renumbering its
  // template.
  return {
      {IOS_DISTRIBUTION_SCRIPT,
       fill_template(templates::IOS_DISTRIBUTION,
                     {q(v.app_name), q(v.ios_bundle_id), q(v.signing_identity), q(v.project_slug),
                      q(v.ios_version), q(v.provisioning_profile)}),
       0755},
      {ANDROID_RELEASE_SCRIPT,
       fill_template(templates::ANDROID_RELEASE,
                     {q(v.project_slug), keystore.path_word, q(keystore.alias),
                      "KEY_PASS=" + q(keystore.password), q(old_package), q(v.android_package),
                      q(label), q(keystore.password_key)}),
       0700},
      {ANDROID_SCRIPT, fill_template(templates::ANDROID_APK, {q(v.project_slug)}), 0755},
      {APK_SCRIPT,
       fill_template(templates::DEBUG_APK,
                     {q(label), q(v.project_slug), q(old_package), q(v.android_package)}),
       0755},
  };
}

std::expected<std::vector<std::string>, std::string> write_build_scripts(
    const fs::path& project_dir, const BuildScriptValues& values) {
  if (auto problem = project_slug_problem(values.project_slug)) return std::unexpected(*problem);
  std::vector<std::string> written;
  // One failed replacement does not stop the others; the caller sees it only as a name absent from
  // the result.
  for (const auto& script : render_build_scripts(values)) {
    // The new file has its permissions from the start, so the password script is never readable
    // by others, not even for a moment.
    if (!replace_file(project_dir / script.file_name, script.text,
                      static_cast<fs::perms>(script.mode)))
      continue;
    written.push_back(script.file_name);
  }
  return written;
}

std::expected<std::vector<std::string>, std::string> ensure_build_scripts(
    const fs::path& project_dir, const std::string& app_name, const std::string& project_slug,
    const std::string& ios_bundle_id, const std::string& android_package,
    const std::string& signing_identity, const std::string& provisioning_profile,
    const std::string& ios_version) {
  // Filled by position, in the order of the struct's fields; the keystores come last and are set
  // below.
  BuildScriptValues values{app_name,         project_slug,         ios_bundle_id, android_package,
                           signing_identity, provisioning_profile, ios_version,   {}};
  values.keystores = keystore_config(load_env({project_dir / ".env"}));
  return write_build_scripts(project_dir, values);
}

}  // namespace qf
