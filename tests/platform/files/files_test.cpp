/*
 * Exercises saving, setting aside and reading files against a real temporary folder. Tests using
 * the fixture get their own TempDir and a known umask, prepare files with plain streams, call the
 * function in question and then compare contents, permission bits and the sorted folder listing.
 * That listing is what reveals leftover temporary files. Some tests change state of the whole
 * process, such as the umask, a resource limit or a signal handler, and it has to be put back
 * before other tests run.
 */
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

using qf::testing::TempDir;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on.
void write(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Allows up to 1 MiB. A failed read makes value() throw, which fails the test at once.
std::string read(const fs::path& file) {
  return read_file(file, 1 << 20).value();
}

// The mask keeps the permission, set-id and sticky bits and drops the file type, so a regular file
// compares as plain 0644.
unsigned mode_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Directory order is unspecified, hence the sort. Names with a leading dot are listed too, so a
// forgotten temporary file shows up.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

constexpr auto OWNER_ONLY = fs::perms::owner_read | fs::perms::owner_write;

// The umask belongs to the process, not the test. Fixing it at 022 makes the mode of new files
// predictable, and TearDown restores the old one, also after a test has changed it itself.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  TempDir dir_;
  mode_t old_umask_;
};

TEST_F(Files, ReplaceCreatesAndReplacesWithoutLeftovers) {
  const fs::path file = dir_.path() / "a.json";
  ASSERT_TRUE(replace_file(file, "first").has_value());
  EXPECT_EQ(read(file), "first");
  // 0666 with the umask 022 taken off.
  EXPECT_EQ(mode_of(file), 0644u);
  ASSERT_TRUE(replace_file(file, "second, longer").has_value());
  ASSERT_TRUE(replace_file(file, "").has_value());
  EXPECT_EQ(read(file), "");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"a.json"});
}

TEST_F(Files, ReplaceKeepsTheModeOfTheFileItReplaces) {
  const fs::path file = dir_.path() / "a.json";
  write(file, "old");
  // Differs from the 0644 a new file would get, so a mode that was not carried over is noticed.
  fs::permissions(file, fs::perms(0640));
  ASSERT_TRUE(replace_file(file, "new").has_value());
  EXPECT_EQ(mode_of(file), 0640u);
}

TEST_F(Files, OwnerOnlyOnCreateAndNarrowsAnExistingFile) {
  ::umask(0);  // even a permissive umask must not widen it
  const fs::path fresh = dir_.path() / "fresh.json";
  ASSERT_TRUE(replace_file(fresh, "secret", OWNER_ONLY).has_value());
  EXPECT_EQ(mode_of(fresh), 0600u);

  const fs::path wide = dir_.path() / "wide.json";
  write(wide, "old");
  // Without an explicit mode a replace keeps the old one; passing OWNER_ONLY has to win over the
  // 0644 found here.
  fs::permissions(wide, fs::perms(0644));
  ASSERT_TRUE(replace_file(wide, "secret", OWNER_ONLY).has_value());
  EXPECT_EQ(mode_of(wide), 0600u);
  EXPECT_EQ(read(wide), "secret");
}

TEST_F(Files, FailureWhereTheFolderShouldBe) {
  write(dir_.path() / "folder", "i am a file");
  const auto result = replace_file(dir_.path() / "folder" / "a.json", "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Not a directory");
  EXPECT_EQ(read(dir_.path() / "folder"), "i am a file");
}

// A disk that fills up mid-write: the size limit makes the write fail part-way, for root too.
TEST_F(Files, FailedWriteLeavesThePreviousFileWhole) {
  const fs::path file = dir_.path() / "a.json";
  write(file, "the previous content");
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which becomes
  // the error text expected below.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again without privileges. Of the
  // 5000 bytes at most 1000 can be written.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // No check stands between this call and the restoring of limit and handler: a fatal one would
  // return early and leave the small limit in force for later tests.
  const auto result = replace_file(file, std::string(5000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "File too large");
  EXPECT_EQ(read(file), "the previous content");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"a.json"});
}

TEST_F(Files, ReplaceFollowsASymbolicLink) {
  fs::create_directory(dir_.path() / "real");
  write(dir_.path() / "real" / "a.json", "old");
  // The target is relative, so it counts from the folder of the link and not from the working
  // directory.
  fs::create_symlink("real/a.json", dir_.path() / "link.json");
  ASSERT_TRUE(replace_file(dir_.path() / "link.json", "new").has_value());
  // A rename onto the link's own path would turn it into a regular file and leave real/a.json with
  // the old text.
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "link.json"));
  EXPECT_EQ(read(dir_.path() / "real" / "a.json"), "new");
}

TEST_F(Files, MoveAsideNeverOverwrites) {
  const fs::path file = dir_.path() / "s.json";
  write(file, "one");
  const auto first = move_aside(file, "unreadable");
  write(file, "two");
  const auto second = move_aside(file, "unreadable");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // Both moves usually fall in the same second and so share a time stamp. The optional number at
  // the end of the pattern is what keeps the names apart.
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(std::regex_match(first->filename().string(),
                               std::regex(R"(s\.json\.unreadable-\d{8}-\d{6}(-\d+)?)")));
  EXPECT_EQ(read(*first), "one");
  EXPECT_EQ(read(*second), "two");
  EXPECT_FALSE(fs::exists(file));
  // The file has been moved away by now, so there is nothing left to move and the call must fail.
  EXPECT_FALSE(move_aside(file, "unreadable").has_value());
}

TEST_F(Files, RememberedUnreadableFileIsKeptOnceBeforeTheFirstReplace) {
  const fs::path file = dir_.path() / "p.json";
  write(file, "{broken");
  remember_unreadable(dir_.path() / "." / "p.json");  // the same file under another spelling
  ASSERT_TRUE(replace_file(file, "{}").has_value());
  ASSERT_TRUE(replace_file(file, "{ }").has_value());
  const auto names = names_in(dir_.path());
  // Two replaces but one kept copy: the second must not set the already replaced content aside.
  // The sort puts p.json first, as it is a prefix of the longer name.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "p.json");
  EXPECT_EQ(read(dir_.path() / names[1]), "{broken");
  EXPECT_EQ(read(file), "{ }");
}

// Saves killed before their rename leave their temporary file (the settings one holds the
// text-to-image key); the next save of that file removes them, and nothing else: not another
// file's, not a name of another form, not the one a running save still holds.
TEST_F(Files, ReplaceRemovesTheTemporaryFilesOfKilledSaves) {
  const fs::path file = dir_.path() / "settings.json";
  const std::vector<std::string> abandoned = {".settings.json.tmp-0123abcd",
                                              ".settings.json.tmp-ffffffff"};
  // Near misses of the pattern of eight lowercase hex digits: uppercase, seven or ten digits, a
  // suffix, another file's name, no leading dot, letters beyond f. The last one fits the pattern
  // and survives only through its lock.
  const std::vector<std::string> others = {
      ".settings.json.tmp-0123ABCD",     ".settings.json.tmp-0123abc",
      ".settings.json.tmp-0123abcd.bak", ".settings.json.tmp-0123abcdef",
      ".quiltframe.json.tmp-0123abcd",   "settings.json.tmp-0123abcd",
      ".settings.json.tmp-in-use0",      ".settings.json.tmp-0000beef",
  };
  for (const auto& name : abandoned) write(dir_.path() / name, "secret");
  for (const auto& name : others) write(dir_.path() / name, "keep");
  fs::create_directory(dir_.path() / "sub");
  write(dir_.path() / "sub" / ".settings.json.tmp-0123abcd", "another folder");
  // A save of another running instance holds the lock on its temporary file.
  const int in_use = ::open((dir_.path() / ".settings.json.tmp-0000beef").c_str(), O_RDONLY);
  ASSERT_GE(in_use, 0);
  // A flock lock belongs to the open file description, so it also conflicts with a second open in
  // this same process. That lets one process play both instances; the lock lasts until the
  // descriptor is closed.
  ASSERT_EQ(::flock(in_use, LOCK_EX), 0);

  ASSERT_TRUE(replace_file(file, "{}").has_value());
  ::close(in_use);

  std::vector<std::string> expected = others;
  expected.push_back("settings.json");
  expected.push_back("sub");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir_.path()), expected);
  EXPECT_EQ(read(dir_.path() / "sub" / ".settings.json.tmp-0123abcd"), "another folder");
}

// The error is the system's own text for the failure. A folder is no readable file either, even
// though it can be opened.
TEST(ReadFile, ReportsTheSystemError) {
  const auto missing = read_file("/nonexistent-qf-folder/file", 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(read_file("/", 100).has_value());
}

// A project file may name any path: only regular files within the limit are read, and nothing
// that never ends (a device) or never answers (a pipe without a writer) is even opened.
TEST_F(Files, ReadsOnlyRegularFilesWithinTheLimit) {
  write(dir_.path() / "ten", "0123456789");
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_.path() / "zero.png");
  struct Case {
    fs::path file;
    std::uintmax_t limit;
    std::expected<std::string, std::string> expected;
  };
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. Links are followed
  // before the type is judged, so zero.png counts as the device it points to.
  const Case cases[] = {
      {dir_.path() / "ten", 10, "0123456789"},
      {dir_.path() / "ten", 9, std::unexpected("File too large")},
      {dir_.path() / "pipe", 100, std::unexpected("not a regular file")},
      {dir_.path() / "zero.png", 100, std::unexpected("not a regular file")},
      {"/dev/zero", 100, std::unexpected("not a regular file")},
      {dir_.path(), 100, std::unexpected("Is a directory")},
      // Its size says 0, yet it has more to give than the limit.
      {"/proc/self/status", 10, std::unexpected("File too large")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string() + " limit " + std::to_string(c.limit));
    EXPECT_EQ(read_file(c.file, c.limit), c.expected);
  }
}

TEST(Quoted, EscapesLikeADebugString) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a b/quiltframe.json", R"("/tmp/a b/quiltframe.json")"},
      {"/tmp/\"q\"\\", R"("/tmp/\"q\"\\")"},
      {"/tmp/line\nbreak\ttab", R"("/tmp/line\nbreak\ttab")"},
      {"/tmp/é日", "\"/tmp/é日\""},
      {"/tmp/\xFF\xC3", R"("/tmp/\xFF\xC3")"},
      {"/tmp/\x1b", R"("/tmp/\u{1b}")"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(quoted_path(path), expected);
  }
}

}  // namespace
}  // namespace qf
