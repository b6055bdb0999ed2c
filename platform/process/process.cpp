/*
 * Starts programs through posix_spawn, collects their output and reaps them. Child::spawn()
 * gathers environment, signal settings and stream connections for one spawn call, and the
 * resulting Child owns the process until wait() reaps it or the destructor kills it. The pipes'
 * read ends can be moved out to a LineReader, which borrows the descriptor and alternates between
 * searching its buffer and refilling it, or are drained whole by run_captured(). Both rely on the
 * parent closing its copies of the write ends once the child has started, since a pipe reports its
 * end when no writer is left.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_set>

extern char** environ;

namespace qf {
namespace {

constexpr std::size_t READ_CHUNK = 8 * 1024;

std::string errno_text(int err) {
  return std::strerror(err);
}

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// Keeps the parent's entries whose names are not overridden and puts the added pairs after them,
// so a name set in both appears once, with the added value.
std::expected<std::vector<std::string>, std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& added) {
  std::unordered_set<std::string> overridden;
  for (const auto& [key, value] : added) {
    if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos)
      return std::unexpected("invalid environment variable name: " + key);
    overridden.insert(key);
  }
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto key = text.substr(0, text.find('='));
    if (!overridden.contains(std::string(key))) env.emplace_back(text);
  }
  // Later pairs for the same key win: keep only the last one of each.
  std::unordered_set<std::string> seen;
  std::vector<std::string> tail;
  // Walking backwards meets the last pair of a key first, and reversing tail restores the order:
  // A=1, B=2, A=3 collects A=3, B=2 and is appended as B=2, A=3.
  for (auto it = added.rbegin(); it != added.rend(); ++it)
    if (seen.insert(it->first).second) tail.push_back(it->first + "=" + it->second);
  env.insert(env.end(), tail.rbegin(), tail.rend());
  return env;
}

// The pointers lead into strings, which must stay alive and unchanged until the spawn call
// returns; the null marks the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Connects one output stream of the child; a piped stream gives the parent's read end, while the
// write end is kept in child_ends until the child has started.
std::expected<Fd, std::string> plan_output(FileActions& fa, int target, Stdio mode,
                                           std::vector<Fd>& child_ends) {
  if (mode == Stdio::Inherit) return Fd{};
  if (mode == Stdio::Null) {
    posix_spawn_file_actions_addopen(&fa.actions, target, "/dev/null", O_WRONLY, 0);
    return Fd{};
  }
  std::array<int, 2> ends{};
  // Close-on-exec keeps the pipe's original descriptors out of this child and of others started
  // meanwhile, where a stray write end would hold back the end of the stream. The copy made by
  // dup2 does not carry the flag, so the child keeps its output.
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  Fd read_end(ends[0]);
  child_ends.emplace_back(ends[1]);
  posix_spawn_file_actions_adddup2(&fa.actions, ends[1], target);
  return read_end;
}

}  // namespace

int ExitStatus::code() const {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return -1;
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<Child, std::string> Child::spawn(const std::vector<std::string>& argv,
                                               const ProcessOptions& options) {
  if (argv.empty()) return std::unexpected("no program given");
  auto env = child_environment(options.env);
  if (!env) return std::unexpected(env.error());

  FileActions fa;
  SpawnAttr sa;
  // Signals the parent ignores (SIGPIPE, for one) must not stay ignored in the child.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&sa.attr, &all);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  // Without these flags the signal set and mask stored above would be ignored. The empty mask lets
  // signals that the calling thread blocks reach the child.
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&fa.actions, options.working_dir.c_str());
  if (options.stdin_mode != Stdio::Inherit)
    posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<Fd> child_ends;
  auto out = plan_output(fa, STDOUT_FILENO, options.stdout_mode, child_ends);
  if (!out) return std::unexpected(out.error());
  auto err = plan_output(fa, STDERR_FILENO, options.stderr_mode, child_ends);
  if (!err) return std::unexpected(err.error());

  std::vector<std::string> args(argv);
  auto c_args = c_strings(args);
  auto c_env = c_strings(*env);
  pid_t pid = -1;
  // The file actions run before the program is executed, so a relative path with a slash is
  // resolved from working_dir when one is set.
  const bool search = argv[0].find('/') == std::string::npos;
  int rc = search
               ? posix_spawnp(&pid, c_args[0], &fa.actions, &sa.attr, c_args.data(), c_env.data())
               : posix_spawn(&pid, c_args[0], &fa.actions, &sa.attr, c_args.data(), c_env.data());
  // posix_spawn returns the error number instead of reporting it through errno.
  if (rc != 0) return std::unexpected(errno_text(rc));
  return Child(pid, std::move(*out), std::move(*err));
}

Child::Child(pid_t pid, Fd out, Fd err)
    : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {
  // Opened before anyone can reap the child, so the number cannot belong to another process yet.
  // Without it (a kernel before 5.3) exit_watch() stays empty.
  pidfd_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// Clearing the other object's pid_ keeps its destructor from killing the child.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      pidfd_(std::move(other.pidfd_)) {}

Fd Child::exit_watch() const {
  if (!pidfd_) return Fd{};
  return Fd(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0));
}

Child::~Child() {
  stdout_.reset();
  stderr_.reset();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    (void)wait();
  }
}

void Child::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::expected<ExitStatus, std::string> Child::wait() {
  if (pid_ <= 0) return std::unexpected(errno_text(ECHILD));
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
  // The system may now give the number to another process. Clearing it stops kill() and the
  // destructor from signalling that one and makes a second wait() fail with the ECHILD text.
  pid_ = -1;
  return ExitStatus{status};
}

void LineReader::stop_when_readable(int stop, std::chrono::milliseconds grace) {
  stop_ = stop;
  grace_ = grace;
}

// Waits until the stream has something to read (data, its end or an error): true. False once the
// grace after the stop signal is over.
std::expected<bool, std::string> LineReader::wait_for_data() {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    int timeout = -1;
    if (deadline_) {
      // Rounding up keeps a remainder such as 0.4 ms from turning into 0 and passing for an
      // expired grace.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(left.count());
    }
    // poll skips negative descriptors. Once the deadline is set stop_ is left out, because a
    // descriptor that stays readable would make poll return at once, over and over.
    std::array<pollfd, 2> polls{{{fd_, POLLIN, 0}, {deadline_ ? -1 : stop_, POLLIN, 0}}};
    if (::poll(polls.data(), polls.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (!deadline_ && polls[1].revents != 0) deadline_ = Clock::now() + grace_;
    if (polls[0].revents != 0) return !deadline_ || Clock::now() < *deadline_;
  }
}

std::expected<void, std::string> LineReader::fill() {
  // Dropping the consumed bytes keeps them from piling up in the buffer. Both offsets shift
  // together: start_ 10 and scan_ 14 become 0 and 4.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  if (stop_ >= 0) {
    auto ready = wait_for_data();
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) {
      // An expired grace counts as the end of the stream, so next() still hands out the text left
      // in the buffer.
      eof_ = true;
      return {};
    }
  }
  const std::size_t old = buffer_.size();
  buffer_.resize(old + READ_CHUNK);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data() + old, READ_CHUNK);
  } while (n < 0 && errno == EINTR);
  // Saved at once, because the resize below may change errno.
  const int err = errno;
  buffer_.resize(old + static_cast<std::size_t>(n < 0 ? 0 : n));
  if (n < 0) return std::unexpected(errno_text(err));
  if (n == 0) eof_ = true;
  return {};
}

// The first max_line_ bytes of an overlong line, shortened by up to three bytes so that the cut
// falls before a UTF-8 lead byte rather than on a continuation byte.
std::string LineReader::take_piece() {
  // The callers make sure that more than max_line_ bytes are pending, so the byte at the cut
  // exists. With a limit of 4, the bytes "abc" C3 A9 put the cut on A9; it moves back to C3 and
  // the piece is "abc".
  std::size_t length = max_line_;
  for (std::size_t back = 0; back < 3 && length > 1; ++back) {
    if ((static_cast<unsigned char>(buffer_[start_ + length]) & 0xC0) != 0x80) break;
    --length;
  }
  if ((static_cast<unsigned char>(buffer_[start_ + length]) & 0xC0) == 0x80) length = max_line_;
  std::string piece = buffer_.substr(start_, length);
  start_ += length;
  // scan_ may lag behind the cut when a line break was already found. It must not stay below
  // start_, or the subtraction in fill() would wrap around.
  scan_ = std::max(scan_, start_);
  return piece;
}

std::expected<std::optional<std::string>, std::string> LineReader::next() {
  for (;;) {
    auto nl = buffer_.find('\n', scan_);
    if (nl != std::string::npos) {
      std::size_t end = (nl > start_ && buffer_[nl - 1] == '\r') ? nl - 1 : nl;
      if (end - start_ > max_line_) return take_piece();
      std::string line = buffer_.substr(start_, end - start_);
      start_ = scan_ = nl + 1;
      return line;
    }
    scan_ = buffer_.size();
    // Two bytes beyond the limit and no line break: too long whatever "\r" may still follow.
    const std::size_t pending = buffer_.size() - start_;
    // Adding 1 to NO_LINE_LIMIT would wrap to 0, hence the separate test. With a limit of 4, five
    // pending bytes may still be "abcd\r" and wait for more; six are too many.
    if (max_line_ != NO_LINE_LIMIT && pending > max_line_ + 1) return take_piece();
    if (eof_) {
      if (pending == 0) return std::nullopt;
      if (pending > max_line_) return take_piece();
      std::string line = buffer_.substr(start_);
      start_ = scan_ = buffer_.size();
      return line;
    }
    if (auto filled = fill(); !filled) return std::unexpected(filled.error());
  }
}

std::expected<CapturedOutput, std::string> run_captured(const std::vector<std::string>& argv,
                                                        ProcessOptions options) {
  // These replace whatever modes the caller set, as the loop below reads from both pipes.
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  auto child = Child::spawn(argv, options);
  if (!child) return std::unexpected(child.error());
  std::array<Fd, 2> fds{child->take_stdout(), child->take_stderr()};
  CapturedOutput result;
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  std::array<char, READ_CHUNK> chunk{};
  while (fds[0] || fds[1]) {
    std::array<pollfd, 2> polls{};
    for (int i = 0; i < 2; ++i) polls[i] = {fds[i] ? fds[i].get() : -1, POLLIN, 0};
    if (poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    for (int i = 0; i < 2; ++i) {
      // Events other than POLLIN lead to a read too, since a hang-up can come with data still in
      // the pipe. The stream is closed when read reports its end or an error other than an
      // interruption.
      if (!fds[i] || polls[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].get(), chunk.data(), chunk.size());
      if (n > 0)
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        fds[i].reset();
    }
  }
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  result.status = *status;
  return result;
}

// "a\r\nb" gives "a" and "b", "a\n" gives "a" with no empty line after it, and empty text gives no
// lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace qf
