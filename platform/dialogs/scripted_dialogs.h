#pragma once
// Dialogs for headless tests: the answers are queued in memory beforehand, and every request is
// recorded with its title and filters so a test can check what the user would have been asked.

#include <deque>

#include "platform/dialogs/dialogs.h"

namespace qf {

class ScriptedDialogs final : public Dialogs {
 public:
  enum class Kind { File, Files, Folder };
  struct Request {
    Kind kind;
    std::string title;
    std::vector<FileFilter> filters;
    bool operator==(const Request&) const = default;
  };
  // Later: the answer comes on a following main-loop turn, like a real dialog's (the test runs the
  // loop). AtOnce: the callback runs inside the call, for tests without a loop.
  enum class Delivery { Later, AtOnce };

  explicit ScriptedDialogs(Delivery delivery = Delivery::Later) : delivery_(delivery) {}

  // Queues the answer of the next dialog: the chosen paths (a single-path dialog takes the first).
  // An empty list, or an empty queue, is a cancelled dialog.
  void answer(std::vector<std::filesystem::path> paths);
  void cancel() { answer({}); }

  const std::vector<Request>& requests() const { return requests_; }
  std::size_t pending_answers() const { return answers_.size(); }

  void pick_file(std::string title, std::vector<FileFilter> filters, OnPath done) override;
  void pick_files(std::string title, std::vector<FileFilter> filters, OnPaths done) override;
  void pick_folder(std::string title, OnPath done) override;

 private:
  std::vector<std::filesystem::path> next(Request request);
  void deliver(std::function<void()> fn) const;

  Delivery delivery_;
  std::deque<std::vector<std::filesystem::path>> answers_;
  std::vector<Request> requests_;
};

}  // namespace qf
