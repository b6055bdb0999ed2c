/*
 * Reads and writes whole files as raw bytes, creates missing parent folders before a write, gives
 * scripts mode 0700, and reports a file's permission bits.
 */
#pragma once
// Temporary folders and file helpers shared by the tooling tests.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace qf::test {

namespace fs = std::filesystem;

using qf::testing::TempDir;

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline void write_script(const fs::path& file, const std::string& text) {
  write_text(file, text);
  fs::permissions(file, fs::perms::owner_all);
}

inline unsigned mode_of(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100700 becomes
  // 0700.
  return st.st_mode & 07777;
}

}  // namespace qf::test
