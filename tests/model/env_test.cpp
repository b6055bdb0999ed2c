/*
 * Checks how .env text is parsed, which files are read and in what order, and how a single value
 * is looked up. Parsing and value lookup are called directly. File lookup depends on the working
 * folder and on where the executable lies, so those tests copy a probe program into a temporary
 * tree, run it as a child process and compare the text it prints.
 */
#include "model/env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "tests/model/test_support.h"

namespace qf {
namespace {

using namespace qf::test;
using Pairs = std::map<std::string, std::string>;

// Copies into an ordered map, so comparisons and failure messages do not depend on the order of
// EnvMap.
Pairs sorted(const EnvMap& env) {
  return Pairs(env.begin(), env.end());
}

TEST(Dotenv, ParsesLines) {
  struct Case {
    std::string_view name;
    std::string_view text;
    Pairs expected;
  };
  // The case with quote runs pins the stripping order. Double quotes go first, so A loses both
  // kinds and becomes x, while B keeps the double quotes that only surface once the single ones
  // are gone.
  const Case cases[] = {
      {"double quotes", "KEY=\"a b\"", {{"KEY", "a b"}}},
      {"single quotes", "KEY='x'", {{"KEY", "x"}}},
      {"inner single quote", "KEY=\"the user's key\"", {{"KEY", "the user's key"}}},
      {"no comment cutting", "KEY = value # note", {{"KEY", "value # note"}}},
      {"comment line", "# KEY=1\n  #B=2", {}},
      {"no equals sign", "KEY\n\n   \n", {}},
      {"empty key", "=x", {{"", "x"}}},
      {"blanks inside quotes stay", "KEY=\"  padded \"", {{"KEY", "  padded "}}},
      {"first equals sign splits", "URL=a=b==c", {{"URL", "a=b==c"}}},
      {"export stays in the key", "export TOKEN=abc", {{"export TOKEN", "abc"}}},
      {"empty value", "EMPTY=\nQUOTED=\"\"", {{"EMPTY", ""}, {"QUOTED", ""}}},
      {"quote runs at both ends",
       "A=\"\"'x'\"\"\nB='\"y\"'\nC=\"z",
       {{"A", "x"}, {"B", "\"y\""}, {"C", "z"}}},
      {"inner quotes stay", "KEY=a\"b'c", {{"KEY", "a\"b'c"}}},
      {"no escapes or expansion", "A=\\n$HOME${X}", {{"A", "\\n$HOME${X}"}}},
      {"later line wins", "A=1\nA=2", {{"A", "2"}}},
      {"crlf lines", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"unicode white space", "\xC2\xA0 A\xE3\x80\x80=\xE2\x80\x83 1 \xE2\x80\xA8", {{"A", "1"}}},
      {"non-ascii kept", "NAME=Zoë 日本", {{"NAME", "Zoë 日本"}}},
      {"no final newline", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
  };
  TempDir dir;
  const fs::path file = dir.path() / ".env";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(file, c.text);
    EXPECT_EQ(sorted(parse_dotenv(file)), c.expected);
  }
}

TEST(Dotenv, UnreadableOrInvalidFileGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(parse_dotenv(dir.path() / "missing.env").empty());
  EXPECT_TRUE(parse_dotenv(dir.path()).empty());  // a folder
  // A=1 is valid by itself, but the lone 0xE9 byte on the next line is not UTF-8 and discards the
  // whole file.
  write_text(dir.path() / "latin1.env", "A=1\nB=caf\xE9\n");
  EXPECT_TRUE(parse_dotenv(dir.path() / "latin1.env").empty());
}

// Runs a copy of the probe program placed in `exe_dir`, from the working folder `cwd`, and
// returns its KEY=VALUE lines.
std::string run_probe(const fs::path& exe_dir, const fs::path& cwd,
                      const std::vector<std::string>& extra_files) {
  const fs::path probe = exe_dir / "env_probe";
  // The lookup starts from the executable's own folder, so the program must really lie there. A
  // second call in the same test reuses the copy.
  if (!fs::exists(probe)) fs::copy_file(QF_ENV_PROBE, probe);
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    // Only the child changes folder, so the test process stays where it was. _exit ends the child
    // without running the exit handlers or flushing the stdio buffers inherited from the test.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    // execv needs a list ended by a null pointer. The pointers borrow from probe and extra_files,
    // which outlive the call.
    std::vector<char*> argv{const_cast<char*>(probe.c_str())};
    for (const auto& f : extra_files) argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(nullptr);
    ::execv(probe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  // read returns 0 only when no write end is left open, which is why the parent closed its own
  // first. Draining the pipe before waitpid also keeps a child with much output from blocking on a
  // full pipe.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed chdir or execv shows up here as exit status 127.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

// Gives each test its own tree: tools/bin for the probe, work and plain as working folders with
// and without a .env, and project/fastlane for the extra files.
class EnvLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"tools/bin", "work", "plain", "project/fastlane"})
      fs::create_directories(dir_.path() / sub);
  }
  fs::path at(std::string_view sub) const { return dir_.path() / sub; }
  TempDir dir_;
};

TEST_F(EnvLookup, WorkingFolderComesFirstAndOnlyOneGeneralFileIsRead) {
  write_text(at("work/.env"), "WHERE=work\n");
  write_text(at("tools/bin/.env"), "WHERE=bin\nBIN_ONLY=1\n");
  // BIN_ONLY is absent, so the executable's .env was not merged in once the working folder had
  // supplied one.
  EXPECT_EQ(run_probe(at("tools/bin"), at("work"), {}), "WHERE=work\n");
}

TEST_F(EnvLookup, ThenTheExecutableFolderAndItsAncestors) {
  write_text(at("tools/bin/.env"), "WHERE=bin\n");
  write_text(at("tools/.env"), "WHERE=tools\n");
  EXPECT_EQ(run_probe(at("tools/bin"), at("plain"), {}), "WHERE=bin\n");
  // With the nearest file gone, the search has to climb one level to tools.
  fs::remove(at("tools/bin/.env"));
  EXPECT_EQ(run_probe(at("tools/bin"), at("plain"), {}), "WHERE=tools\n");
}

TEST_F(EnvLookup, ProjectFilesOverrideInOrder) {
  write_text(at("work/.env"), "A=general\nB=general\nC=general\n");
  write_text(at("project/.env"), "B=project\nC=project\n");
  write_text(at("project/fastlane/.env"), "C=fastlane\n");
  // Each later file overrides only the keys it holds: A stays general, B stops at project and C
  // ends as fastlane. The missing file in the middle is skipped.
  EXPECT_EQ(run_probe(at("tools/bin"), at("work"),
                      {at("project/.env"), at("project/missing.env"), at("project/fastlane/.env")}),
            "A=general\nB=project\nC=fastlane\n");
}

TEST(EnvValue, MapFirstThenProcessEnvironment) {
  ScopedEnv shadowed("QF_TEST_SHADOWED", "from process");
  ScopedEnv fallback("QF_TEST_FALLBACK", "from process");
  ScopedEnv empty("QF_TEST_EMPTY", "");
  ScopedEnv unset("QF_TEST_UNSET", std::nullopt);
  const EnvMap env{{"QF_TEST_SHADOWED", ""}, {"QF_TEST_SET", "from map"}};
  // An empty entry in the map still hides the process variable, and the result is no value rather
  // than "from process".
  EXPECT_EQ(env_value(env, "QF_TEST_SHADOWED"), std::nullopt);
  EXPECT_EQ(env_value(env, "QF_TEST_SET"), "from map");
  EXPECT_EQ(env_value(env, "QF_TEST_FALLBACK"), "from process");
  EXPECT_EQ(env_value(env, "QF_TEST_EMPTY"), std::nullopt);
  EXPECT_EQ(env_value(env, "QF_TEST_UNSET"), std::nullopt);
  // A process value that is not UTF-8 counts as unset.
  ScopedEnv invalid("QF_TEST_INVALID", "caf\xE9");
  EXPECT_EQ(env_value(env, "QF_TEST_INVALID"), std::nullopt);
}

}  // namespace
}  // namespace qf
