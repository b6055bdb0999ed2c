#pragma once
// Child processes started from an argument list (never through a shell), with a working folder,
// added environment variables and piped or captured output.

#include <sys/types.h>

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
  // Blocks until the child ends. The error is the system's text.
  std::expected<ExitStatus, std::string> wait();
  void kill(int signal);

 private:
  Child(pid_t pid, Fd out, Fd err) : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {}
  pid_t pid_ = -1;
  Fd stdout_;
  Fd stderr_;
};

// Reads a stream line by line through an 8 KiB buffer. A line ends at "\n"; a "\r" directly before
// it goes too. Text after the last line break is a last line of its own.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line; nothing at the end of the stream; the system's text on a read failure.
  std::expected<std::optional<std::string>, std::string> next();

 private:
  std::expected<void, std::string> fill();
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;  // first byte of the next line
  std::size_t scan_ = 0;   // bytes before this hold no line break
  bool eof_ = false;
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
