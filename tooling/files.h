#pragma once
// Whole-file reads and writes that report the system's error text.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qf {

// Creates or replaces the file; a new file gets `mode` before the process mask.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::string_view text, unsigned mode = 0666);

// The whole content; a directory or any read error fails.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace qf
