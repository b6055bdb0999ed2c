/*
 * Collects settings from .env files into one map and looks up single names in it, with the process
 * environment as the fallback. The folders near the program are tried in order until one holds a
 * .env file; that file and then the extra files are each parsed on their own and merged, so a
 * later pair replaces an earlier one. A file that can't be read or isn't UTF-8 gives an empty map,
 * not an error.
 */
#include "model/env.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "model/file_limits.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// Removes the whole run of quotes at each end and doesn't ask for pairs, so a lone quote on one
// side goes too.
std::string_view strip_quotes(std::string_view s, char quote) {
  while (!s.empty() && s.front() == quote) s.remove_prefix(1);
  while (!s.empty() && s.back() == quote) s.remove_suffix(1);
  return s;
}

void parse_line(std::string_view line, EnvMap& out) {
  line = trim_white_space(line);
  if (line.empty() || line.front() == '#') return;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view key = trim_white_space(line.substr(0, eq));
  // Double quotes go first, then single ones: '"v"' keeps its double quotes, while "'v'" becomes
  // v. A later = stays in the value, as the split is at the first.
  const std::string_view value =
      strip_quotes(strip_quotes(trim_white_space(line.substr(eq + 1)), '"'), '\'');
  out.insert_or_assign(std::string(key), std::string(value));
}

void merge(EnvMap& into, EnvMap&& from) {
  for (auto& [key, value] : from) into.insert_or_assign(key, std::move(value));
}

// The working folder, then the executable's folder and every folder above it.
std::vector<fs::path> candidate_folders() {
  std::vector<fs::path> folders;
  std::error_code ec;
  if (auto cwd = fs::current_path(ec); !ec) folders.push_back(std::move(cwd));
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return folders;
  for (fs::path dir = exe.parent_path();; dir = dir.parent_path()) {
    folders.push_back(dir);
    // The root is its own parent, so the walk has to stop there.
    if (dir == dir.parent_path() || !dir.has_parent_path()) break;
  }
  return folders;
}

}  // namespace

EnvMap parse_dotenv(const fs::path& file) {
  EnvMap out;
  const auto text = read_file(file, MAX_KEY_FILE_BYTES);
  if (!text || !is_valid_utf8(*text)) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    parse_line(line, out);
  }
  return out;
}

EnvMap load_env(const std::vector<fs::path>& extra_files) {
  EnvMap env;
  for (const auto& folder : candidate_folders()) {
    std::error_code ec;
    // The first existing file ends the search, even when parsing it yields nothing.
    if (fs::exists(folder / ".env", ec)) {
      merge(env, parse_dotenv(folder / ".env"));
      break;
    }
  }
  for (const auto& file : extra_files) merge(env, parse_dotenv(file));
  return env;
}

std::optional<std::string> env_value(const EnvMap& env, const std::string& key) {
  // An empty entry in the map hides the environment's value instead of falling back to it.
  if (const auto it = env.find(key); it != env.end())
    return it->second.empty() ? std::nullopt : std::optional(it->second);
  // A name the environment cannot hold is not set there either.
  if (key.empty() || key.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
    return std::nullopt;
  const char* value = std::getenv(key.c_str());
  if (!value || !*value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace qf
