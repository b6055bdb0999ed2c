#pragma once
// Whole-file reads and crash-safe whole-file replacement, with a memory of files that a loader
// could not use, so that the first save keeps them instead of overwriting them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

// The whole content of a regular file of at most `max_bytes` bytes; the error is the system's
// error text. Nothing else is read: a folder fails with "Is a directory", a device, pipe or socket
// with "not a regular file" (before it is opened, so a pipe cannot block), a larger file with
// "File too large" (also when it grows while being read).
std::expected<std::string, std::string> read_file(const std::filesystem::path& file,
                                                  std::uintmax_t max_bytes);

// Replaces the file's content without ever leaving a truncated file behind: the text goes into a
// new file in the same folder, is flushed to the disk, and is renamed over the target. On failure
// the previous file is untouched and the error is the system's error text.
// With `perms`, the new file carries exactly those permissions from its creation on (an existing
// file's wider permissions are narrowed); without, it keeps the permissions of the file it
// replaces. A symbolic link is followed: its target is replaced, the link stays.
// Temporary files that killed saves of the same file left beside it are removed on the way.
std::expected<void, std::string> replace_file(
    const std::filesystem::path& file, std::string_view content,
    std::optional<std::filesystem::perms> perms = std::nullopt);

// Marks a file that exists but could not be read or understood. The next replace_file of that
// path first moves it aside (see move_aside) so its bytes survive; then the mark is cleared.
void remember_unreadable(const std::filesystem::path& file);
// Clears the mark: the file has since been read and understood (it was repaired).
void forget_unreadable(const std::filesystem::path& file);

// Renames the file to "<name>.<reason>-YYYYMMDD-HHMMSS" (local time) beside it, adding "-2", "-3",
// ... when that name is taken; never replaces an existing file. Returns the new path.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& file,
                                                             std::string_view reason);

// The path as a quoted string for messages: double quotes around it, with the quote, the
// backslash and control characters escaped and bytes that are not UTF-8 shown as \xNN.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace qf
