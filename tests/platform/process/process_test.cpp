#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qf {
namespace {

namespace fs = std::filesystem;

// Every line up to the end of the stream; a read failure fails the test and ends the list.
std::vector<std::string> read_all(LineReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.next();
    if (!line) {
      ADD_FAILURE() << line.error();
      return lines;
    }
    if (!*line) return lines;
    lines.push_back(**line);
  }
}

fs::path temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "qf-process-XXXXXX").string();
  return fs::path(mkdtemp(pattern.data()));
}

TEST(RunCaptured, ArgumentsReachTheProgramUntouched) {
  // Nothing here may be read by a shell: quotes, $(), ; and globs arrive as written.
  const std::vector<std::string> args{"printf", "[%s]", "a b", "$(touch x)", "; ls", "*", "'\""};
  auto r = run_captured(args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "[a b][$(touch x)][; ls][*]['\"]");
  EXPECT_TRUE(r->status.success());
}

TEST(RunCaptured, SeparatesStreamsAndReportsExitCodes) {
  struct Case {
    std::string script;
    std::string out, err;
    int code;
  };
  const Case cases[] = {
      {"echo out; echo err >&2", "out\n", "err\n", 0},
      {"echo partial; exit 3", "partial\n", "", 3},
      {"kill -TERM $$", "", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto r = run_captured({"bash", "-c", c.script});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
    EXPECT_EQ(r->status.code(), c.code);
    EXPECT_EQ(r->status.success(), c.code == 0);
  }
}

TEST(RunCaptured, LargeOutputOnBothStreamsDoesNotStall) {
  // Far beyond a pipe's buffer on each stream at once.
  auto r = run_captured({"bash", "-c", "head -c 2000000 /dev/zero; head -c 1500000 /dev/zero >&2"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out.size(), 2000000u);
  EXPECT_EQ(r->err.size(), 1500000u);
}

TEST(RunCaptured, StandardInputIsEmpty) {
  auto r = run_captured({"bash", "-c", "cat; echo end"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "end\n");
}

TEST(RunCaptured, WorkingFolderAndEnvironment) {
  auto dir = temp_dir();
  ::setenv("QF_PROCESS_TEST_INHERITED", "parent", 1);
  ::setenv("QF_PROCESS_TEST_OVERRIDDEN", "parent", 1);
  ProcessOptions options;
  options.working_dir = dir;
  options.env = {{"QF_PROCESS_TEST_OVERRIDDEN", "first"},
                 {"QF_PROCESS_TEST_ADDED", "value with 'quotes' and $HOME"},
                 {"QF_PROCESS_TEST_OVERRIDDEN", "child"}};
  auto r = run_captured({"bash", "-c",
                         "pwd; echo \"$QF_PROCESS_TEST_INHERITED\"; "
                         "echo \"$QF_PROCESS_TEST_OVERRIDDEN\"; echo \"$QF_PROCESS_TEST_ADDED\"; "
                         "env | grep -c '^QF_PROCESS_TEST_OVERRIDDEN='"},
                        options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out,
            fs::canonical(dir).string() + "\nparent\nchild\nvalue with 'quotes' and $HOME\n1\n");
  fs::remove_all(dir);
}

TEST(RunCaptured, FailuresToStart) {
  auto missing = run_captured({"qf-no-such-program-anywhere"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  ProcessOptions options;
  options.working_dir = "/nonexistent/qf-folder";
  auto bad_dir = run_captured({"true"}, options);
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error(), "No such file or directory");

  options = {};
  options.env = {{"BAD=KEY", "x"}};
  EXPECT_FALSE(run_captured({"true"}, options));
  EXPECT_FALSE(run_captured({}));
}

TEST(RunCaptured, IgnoredSigpipeIsNotInheritedByTheChild) {
  auto old = std::signal(SIGPIPE, SIG_IGN);
  auto r = run_captured({"bash", "-c", "grep SigIgn /proc/self/status"});
  std::signal(SIGPIPE, old);
  ASSERT_TRUE(r) << r.error();
  // Bit 13 (SIGPIPE) must be clear in the child's ignored-signal mask.
  auto mask = std::stoull(r->out.substr(r->out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(Child, PipesStreamTheOutputAndWaitGivesTheStatus) {
  auto child = Child::spawn({"bash", "-c", "printf 'one\\r\\ntwo\\n'; echo err >&2; exit 5"});
  ASSERT_TRUE(child) << child.error();
  Fd out = child->take_stdout();
  Fd err = child->take_stderr();
  LineReader reader(out.get());
  std::vector<std::string> lines;
  while (auto line = reader.next()) {
    if (!*line) break;
    lines.push_back(**line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  LineReader err_reader(err.get());
  auto err_line = err_reader.next();
  ASSERT_TRUE(err_line && *err_line);
  EXPECT_EQ(**err_line, "err");
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 5);
  EXPECT_FALSE(child->wait());  // reaped once
}

TEST(Child, DroppingARunningChildEndsIt) {
  pid_t pid;
  {
    auto child = Child::spawn({"sleep", "30"});
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
  }
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
}

TEST(LineReader, SplitsLikeTheLineRule) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string long_line(20000, 'x');
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"keep\r", {"keep\r"}},
      {"mid\rdle\n", {"mid\rdle"}},
      {long_line + "\nend", {long_line, "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    EXPECT_EQ(split_lines(c.bytes), c.lines);
    auto dir = temp_dir();
    auto file = dir / "input";
    std::ofstream(file, std::ios::binary) << c.bytes;
    auto child = Child::spawn({"cat", file.string()});
    ASSERT_TRUE(child);
    Fd out = child->take_stdout();
    LineReader reader(out.get());
    const std::vector<std::string> lines = read_all(reader);
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(child->wait());
    fs::remove_all(dir);
  }
}

TEST(LineReader, LinesOverTheLimitComeInPiecesCutBetweenCharacters) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"abcd\nabcd\r\nabc", {"abcd", "abcd", "abc"}},  // at the limit: whole
      {"abcdefghij\nk", {"abcd", "efgh", "ij", "k"}},
      {"abcdefghi", {"abcd", "efgh", "i"}},
      {"abcde\r\n", {"abcd", "e"}},
      {"ab\xC3\xA9"
       "cd\n",
       {"ab\xC3\xA9", "cd"}},                  // "é" ends the first piece
      {"abc\xC3\xA9\n", {"abc", "\xC3\xA9"}},  // "é" would be cut: it starts the next
      {"\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89", {"\xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x89"}},
      {"\x80\x80\x80\x80\x80\x80", {"\x80\x80\x80\x80", "\x80\x80"}},  // not UTF-8: at the limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd read_end(ends[0]);
    ASSERT_EQ(::write(ends[1], c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    ::close(ends[1]);
    LineReader reader(read_end.get(), 4);
    const std::vector<std::string> lines = read_all(reader);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(LineReader, StopsAfterTheGraceWhenTheChildIsGoneButItsStreamIsNot) {
  // The background sleep keeps standard output open long after the shell exited.
  auto child = Child::spawn({"bash", "-c", "echo before; (sleep 600 & echo $! >&2); exit 0"});
  ASSERT_TRUE(child) << child.error();
  Fd out = child->take_stdout();
  Fd err = child->take_stderr();
  Fd watch = child->exit_watch();
  ASSERT_TRUE(watch);
  LineReader reader(out.get());
  reader.stop_when_readable(watch.get(), std::chrono::milliseconds(100));
  const std::vector<std::string> lines = read_all(reader);
  EXPECT_EQ(lines, std::vector<std::string>{"before"});
  EXPECT_TRUE(child->wait());
  auto pid = LineReader(err.get()).next();
  ASSERT_TRUE(pid && *pid);
  EXPECT_EQ(::kill(std::stoi(**pid), SIGKILL), 0);  // still running until now
}

TEST(LineReader, ReadFailureIsReported) {
  auto dir = temp_dir();
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
  LineReader reader(fd.get());
  auto line = reader.next();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(), "Is a directory");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qf
