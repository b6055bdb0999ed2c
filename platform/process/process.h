#pragma once
// Child processes started from an argument list (never through a shell), with a working folder,
// added environment variables and piped or captured output.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf {

// What one of the child's standard streams is connected to. Standard input is never piped: Pipe
// there means empty, like Null.
enum class Stdio { Inherit, Null, Pipe };

struct ProcessOptions {
  std::filesystem::path working_dir;  // empty: the parent's
  // Set on top of the parent's environment, in order (a later pair for the same key wins).
  std::vector<std::pair<std::string, std::string>> env;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
};

// The raw status from waitpid and its two readings.
struct ExitStatus {
  int raw = 0;
  bool success() const { return raw == 0; }
  // The exit code, or -1 when the child was ended by a signal.
  int code() const;
};

// An owned file descriptor, closed when the owner goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// A running child. The program is looked up on the parent's PATH when it holds no slash.
// Dropping a child that was not waited for kills and reaps it, so no zombie is left behind.
class Child {
 public:
  static std::expected<Child, std::string> spawn(const std::vector<std::string>& argv,
                                                 const ProcessOptions& options = {});
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The read ends of piped streams; take them to hand them to a reader of their own.
  Fd take_stdout() { return std::move(stdout_); }
  Fd take_stderr() { return std::move(stderr_); }
  // A descriptor of its own that turns readable once the child has ended (whether or not it was
  // waited for yet), to watch the child beside its streams; empty where the system offers none.
  Fd exit_watch() const;
  // Blocks until the child ends. The error is the system's text.
  std::expected<ExitStatus, std::string> wait();
  void kill(int signal);

 private:
  Child(pid_t pid, Fd out, Fd err);
  pid_t pid_ = -1;
  Fd stdout_;
  Fd stderr_;
  Fd pidfd_;
};

// Reads a stream line by line through an 8 KiB buffer. A line ends at "\n"; a "\r" directly before
// it goes too. Text after the last line break is a last line of its own.
//
// A line longer than `max_line` bytes comes out in pieces of at most that many bytes, so one
// endless line is never held whole; a piece ends before a UTF-8 character rather than inside it.
class LineReader {
 public:
  static constexpr std::size_t NO_LINE_LIMIT = static_cast<std::size_t>(-1);
  explicit LineReader(int fd, std::size_t max_line = NO_LINE_LIMIT)
      : fd_(fd), max_line_(max_line) {}

  // Once `stop` turns readable (a Child's exit_watch(), say), the reader takes what comes within
  // `grace` and then ends as at the end of the stream: a stream that someone else still holds
  // open cannot keep it waiting. The descriptor stays the caller's.
  void stop_when_readable(int stop, std::chrono::milliseconds grace);

  // The next line; nothing at the end of the stream; the system's text on a read failure.
  std::expected<std::optional<std::string>, std::string> next();

 private:
  std::expected<void, std::string> fill();
  std::expected<bool, std::string> wait_for_data();
  std::string take_piece();
  int fd_;
  std::size_t max_line_;
  std::string buffer_;
  std::size_t start_ = 0;  // first byte of the next line
  std::size_t scan_ = 0;   // bytes before this hold no line break
  bool eof_ = false;
  int stop_ = -1;
  std::chrono::milliseconds grace_{0};
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

struct CapturedOutput {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs to the end with both output streams captured whole (read together, so neither pipe can
// fill up and stall the child). Standard input is empty. Fails only when the child cannot be
// started or waited for.
std::expected<CapturedOutput, std::string> run_captured(const std::vector<std::string>& argv,
                                                        ProcessOptions options = {});

// Splits text into lines by the rule of LineReader.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace qf
