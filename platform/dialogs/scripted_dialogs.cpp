/*
 * Answers dialogs from a queue in memory. Each pick method has next record the request and take
 * the oldest queued answer, then passes the callback to deliver, which runs it at once or on a
 * later loop turn.
 */
#include "platform/dialogs/scripted_dialogs.h"

#include <utility>

#include "platform/dialogs/later.h"

namespace qf {

void ScriptedDialogs::answer(std::vector<std::filesystem::path> paths) {
  answers_.push_back(std::move(paths));
}

// The request is recorded even when no answer is queued. Both steps happen before delivery, so a
// callback that opens another dialog gets the following answer.
std::vector<std::filesystem::path> ScriptedDialogs::next(Request request) {
  requests_.push_back(std::move(request));
  if (answers_.empty()) return {};
  auto paths = std::move(answers_.front());
  answers_.pop_front();
  return paths;
}

void ScriptedDialogs::deliver(std::function<void()> fn) const {
  if (delivery_ == Delivery::AtOnce) return fn();
  dialogs_detail::later(std::move(fn));
}

namespace {
// Further paths of a queued answer are discarded for single-path dialogs.
std::optional<std::filesystem::path> first(std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return std::nullopt;
  return std::move(paths.front());
}
}  // namespace

void ScriptedDialogs::pick_file(std::string title, std::vector<FileFilter> filters, OnPath done) {
  auto path = first(next({Kind::File, std::move(title), std::move(filters)}));
  deliver([done = std::move(done), path = std::move(path)] { done(path); });
}

void ScriptedDialogs::pick_files(std::string title, std::vector<FileFilter> filters, OnPaths done) {
  auto paths = next({Kind::Files, std::move(title), std::move(filters)});
  deliver([done = std::move(done), paths = std::move(paths)] { done(paths); });
}

void ScriptedDialogs::pick_folder(std::string title, OnPath done) {
  auto path = first(next({Kind::Folder, std::move(title), {}}));
  deliver([done = std::move(done), path = std::move(path)] { done(path); });
}

}  // namespace qf
