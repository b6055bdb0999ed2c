#pragma once
// KEY=VALUE ".env" files and the lookup that falls back to the process environment.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qf {

using EnvMap = std::unordered_map<std::string, std::string>;

EnvMap parse_dotenv(const std::filesystem::path& file);
// The first ".env" near the program, then each extra file in order, later pairs winning.
EnvMap load_env(const std::vector<std::filesystem::path>& extra_files);
// The map's value when present (absent when empty); else the process environment's non-empty value.
std::optional<std::string> env_value(const EnvMap& env, const std::string& key);

}  // namespace qf
