#pragma once
// Dialogs answered from a text file instead of by a person, so end-to-end tests can drive the
// real program through its file dialogs.
//
// The answers file: the n-th dialog opened takes the n-th line of the file.
//   - A line holds the chosen path. For a dialog that picks several files it holds the chosen
//     paths separated by tab characters.
//   - An empty line, or no such line (yet), is a dialog the user cancelled.
//   - Lines end with "\n"; a "\r" before it is dropped; a last line without "\n" counts.
// The file is read afresh at every dialog, so a test may append answers while the program runs.
// A missing or unreadable file cancels every dialog.
//
// The log file, when one is given, gets one line per dialog, fields separated by tabs:
//   <kind> <title> [<filter name>:<ext>,<ext>...]...
// where <kind> is "file", "files" or "folder"; so a test can check what the user was asked.

#include <optional>
#include <string_view>

#include "platform/dialogs/dialogs.h"

namespace qf {

// The paths that one line of the answers file names; none for a cancelled dialog.
std::vector<std::filesystem::path> parse_dialog_answer(std::string_view line);
// The line with that index (from 0) of the answers text; none when the text is shorter.
std::optional<std::string> dialog_answer_line(std::string_view text, std::size_t index);

class AnswerFileDialogs final : public Dialogs {
 public:
  explicit AnswerFileDialogs(std::filesystem::path answers, std::filesystem::path log = {});

  void pick_file(std::string title, std::vector<FileFilter> filters, OnPath done) override;
  void pick_files(std::string title, std::vector<FileFilter> filters, OnPaths done) override;
  void pick_folder(std::string title, OnPath done) override;

 private:
  std::vector<std::filesystem::path> next(std::string_view kind, const std::string& title,
                                          const std::vector<FileFilter>& filters);

  std::filesystem::path answers_;
  std::filesystem::path log_;
  std::size_t used_ = 0;
};

}  // namespace qf
