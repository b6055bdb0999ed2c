#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "platform/dialogs/answer_file_dialogs.h"
#include "platform/dialogs/scripted_dialogs.h"

namespace qf {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Turns the main loop until the predicate holds (at most a few seconds).
bool run_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < limit)
    g_main_context_iteration(nullptr, TRUE);
  // Asks once more, because the last turn of the loop may have met the condition just as the time
  // ran out.
  return done();
}

TEST(DialogAnswers, LinesArePathsSeparatedByTabs) {
  // Only tabs separate paths; blanks and # belong to the name. Empty pieces are dropped, so a
  // doubled or final tab adds no path, and relative paths are passed on unchanged.
  const std::pair<std::string_view, Paths> cases[] = {
      {"", {}},
      {"/tmp/project", {"/tmp/project"}},
      {"/tmp/with blank/and#hash.png", {"/tmp/with blank/and#hash.png"}},
      {"/a.png\t/b c.png\t/d.jpg", {"/a.png", "/b c.png", "/d.jpg"}},
      {"/a.png\t\t/b.png\t", {"/a.png", "/b.png"}},
      {"relative/one", {"relative/one"}},
  };
  for (const auto& [line, paths] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_dialog_answer(line), paths);
  }
}

TEST(DialogAnswers, TheNthDialogTakesTheNthLine) {
  // An empty line is a line of its own: index 1 gives an empty string, while index 4, past the
  // end, gives no value. The carriage return after /third is removed, and the last line counts
  // without a newline.
  const std::string text = "/first\n\n/third\r\n/last without newline";
  const std::optional<std::string> expected[] = {"/first", "", "/third", "/last without newline",
                                                 std::nullopt};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dialog_answer_line(text, i), expected[i]);
  }
  EXPECT_EQ(dialog_answer_line("/only\n", 1), std::nullopt);  // a final newline ends, not starts
  EXPECT_EQ(dialog_answer_line("", 0), std::nullopt);
}

// Gives each test a folder holding the answer file and the log, and removes it afterwards.
class AnswerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep apart tests that run at the same time in separate
    // processes.
    dir_ = std::filesystem::temp_directory_path() /
           ("qf_dialogs_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void append(std::string_view text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next read sees the whole text.
    std::ofstream(dir_ / "answers", std::ios::app | std::ios::binary) << text;
  }
  std::string log() const {
    std::ifstream in(dir_ / "log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path dir_;
};

TEST_F(AnswerFileTest, ConsumesOneLinePerDialogReadingTheFileAfresh) {
  AnswerFileDialogs dialogs(dir_ / "answers", dir_ / "log");
  // Two lines: a path for the first dialog and an empty line, which cancels the second.
  append("/projects/one\n\n");
  std::vector<std::optional<std::filesystem::path>> folders;
  Paths files;
  bool files_done = false;
  dialogs.pick_folder("Open existing project folder", [&](auto p) { folders.push_back(p); });
  EXPECT_TRUE(folders.empty());  // never inside the call, as with a real dialog
  dialogs.pick_folder("Choose parent folder for new project",
                      [&](auto p) { folders.push_back(p); });
  // Becomes the third line, added after two dialogs have been opened. A copy of the file read when
  // the object was built would miss it, and the third dialog would be cancelled.
  append("/s/a.png\t/s/b.png\n");  // written while the program runs
  dialogs.pick_files("Select images", {{"Images", {"png", "jpg"}}}, [&](Paths p) {
    files = std::move(p);
    files_done = true;
  });
  dialogs.pick_file("Select Provisioning Profile", {{"Provisioning Profile", {"mobileprovision"}}},
                    [&](auto p) { folders.push_back(p); });  // no line left: cancelled
  // The third entry in folders comes from pick_file, which shares the vector. files_done is needed
  // because an empty list could mean either cancelled or not answered yet.
  ASSERT_TRUE(run_until([&] { return folders.size() == 3 && files_done; }));
  EXPECT_EQ(folders[0], std::filesystem::path("/projects/one"));
  EXPECT_EQ(folders[1], std::nullopt);
  EXPECT_EQ(folders[2], std::nullopt);
  EXPECT_EQ(files, (Paths{"/s/a.png", "/s/b.png"}));
  // One line per request, in call order and with tabs between fields: kind, title, then the filter
  // as name:ext,ext. Folder requests have no filter field, and cancelled dialogs are logged too.
  EXPECT_EQ(log(),
            "folder\tOpen existing project folder\n"
            "folder\tChoose parent folder for new project\n"
            "files\tSelect images\tImages:png,jpg\n"
            "file\tSelect Provisioning Profile\tProvisioning Profile:mobileprovision\n");
}

TEST_F(AnswerFileTest, AMissingFileCancelsEveryDialog) {
  AnswerFileDialogs dialogs(dir_ / "no such file");
  int answered = 0;
  // Each callback adds 1 only for a cancelled answer, so the count reaches 3 only if all three
  // dialogs were cancelled.
  dialogs.pick_file("t", {}, [&](auto p) { answered += !p; });
  dialogs.pick_files("t", {}, [&](Paths p) { answered += p.empty(); });
  dialogs.pick_folder("t", [&](auto p) { answered += !p; });
  EXPECT_TRUE(run_until([&] { return answered == 3; }));
}

TEST(ScriptedDialogsTest, AnswersInOrderAndRecordsWhatWasAsked) {
  ScriptedDialogs dialogs;
  // Three answers are queued for four dialogs. The second is a cancel and the fourth dialog finds
  // the queue empty, so got ends as the folder and two empty values.
  dialogs.answer({"/chosen/folder"});
  dialogs.cancel();
  dialogs.answer({"/x.png", "/y.png"});
  std::vector<std::optional<std::filesystem::path>> got;
  Paths files;
  dialogs.pick_folder("Open existing project folder", [&](auto p) { got.push_back(p); });
  dialogs.pick_file("Select Logo", {{"Images", {"png"}}}, [&](auto p) { got.push_back(p); });
  dialogs.pick_files("Select images", {}, [&](Paths p) { files = std::move(p); });
  dialogs.pick_folder("one too many", [&](auto p) { got.push_back(p); });
  EXPECT_TRUE(got.empty());
  // Waiting for got alone is enough for files as well, because the last folder dialog was asked
  // after pick_files and answers arrive in order.
  ASSERT_TRUE(run_until([&] { return got.size() == 3; }));
  EXPECT_EQ(got, (std::vector<std::optional<std::filesystem::path>>{
                     std::filesystem::path("/chosen/folder"), std::nullopt, std::nullopt}));
  EXPECT_EQ(files, (Paths{"/x.png", "/y.png"}));
  using K = ScriptedDialogs::Kind;
  EXPECT_EQ(dialogs.requests(),
            (std::vector<ScriptedDialogs::Request>{{K::Folder, "Open existing project folder", {}},
                                                   {K::File, "Select Logo", {{"Images", {"png"}}}},
                                                   {K::Files, "Select images", {}},
                                                   {K::Folder, "one too many", {}}}));
  // An extra dialog must leave the count at zero, not take it below.
  EXPECT_EQ(dialogs.pending_answers(), 0u);
}

TEST(ScriptedDialogsTest, AtOnceAnswersInsideTheCall) {
  // In this mode the callback runs before pick_file returns, so the answer can be checked without
  // turning the loop.
  ScriptedDialogs dialogs(ScriptedDialogs::Delivery::AtOnce);
  dialogs.answer({"/a"});
  std::optional<std::filesystem::path> got;
  dialogs.pick_file("t", {}, [&](auto p) { got = p; });
  EXPECT_EQ(got, std::filesystem::path("/a"));
}

}  // namespace
}  // namespace qf
