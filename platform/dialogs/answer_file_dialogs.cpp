/*
 * Answers dialogs from lines of a text file. Each pick method calls next, which appends the
 * request to the log if one is set, rereads the answers file and takes the line at used_; the
 * parsed paths then go to the callback through later, on a subsequent loop turn. Answers are thus
 * assigned in the order of the calls, not of the callbacks.
 */
#include "platform/dialogs/answer_file_dialogs.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "platform/dialogs/later.h"

namespace qf {

// Empty fields are skipped, so "a\t\tb" gives a and b, and an empty line gives no paths.
std::vector<std::filesystem::path> parse_dialog_answer(std::string_view line) {
  std::vector<std::filesystem::path> paths;
  while (!line.empty()) {
    const auto tab = line.find('\t');
    if (const auto field = line.substr(0, tab); !field.empty()) paths.emplace_back(field);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return paths;
}

// For "a\r\nb", index 0 gives "a" and index 1 gives "b". A final newline opens no further line:
// "a\n" has nothing at index 1, since the remaining text is empty.
std::optional<std::string> dialog_answer_line(std::string_view text, std::size_t index) {
  for (std::size_t i = 0; !text.empty(); ++i) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (i == index) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      return std::string(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

AnswerFileDialogs::AnswerFileDialogs(std::filesystem::path answers, std::filesystem::path log)
    : answers_(std::move(answers)), log_(std::move(log)) {}

std::vector<std::filesystem::path> AnswerFileDialogs::next(std::string_view kind,
                                                           const std::string& title,
                                                           const std::vector<FileFilter>& filters) {
  if (!log_.empty()) {
    std::ofstream log(log_, std::ios::app | std::ios::binary);
    log << kind << '\t' << title;
    for (const auto& filter : filters) {
      log << '\t' << filter.name << ':';
      for (std::size_t i = 0; i < filter.extensions.size(); ++i)
        log << (i ? "," : "") << filter.extensions[i];
    }
    log << '\n';
  }
  std::ifstream in(answers_, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The counter advances even when the line is missing: if the first dialog finds an empty file,
  // the second still reads index 1.
  const auto line = dialog_answer_line(text, used_++);
  return line ? parse_dialog_answer(*line) : std::vector<std::filesystem::path>{};
}

namespace {
std::optional<std::filesystem::path> first(std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return std::nullopt;
  return std::move(paths.front());
}
}  // namespace

void AnswerFileDialogs::pick_file(std::string title, std::vector<FileFilter> filters, OnPath done) {
  auto path = first(next("file", title, filters));
  dialogs_detail::later([done = std::move(done), path = std::move(path)] { done(path); });
}

void AnswerFileDialogs::pick_files(std::string title, std::vector<FileFilter> filters,
                                   OnPaths done) {
  auto paths = next("files", title, filters);
  dialogs_detail::later([done = std::move(done), paths = std::move(paths)] { done(paths); });
}

void AnswerFileDialogs::pick_folder(std::string title, OnPath done) {
  auto path = first(next("folder", title, {}));
  dialogs_detail::later([done = std::move(done), path = std::move(path)] { done(path); });
}

}  // namespace qf
