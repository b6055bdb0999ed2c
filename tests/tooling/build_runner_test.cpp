/*
 * Checks the build runner from its small parts up to a whole button press: stripping terminal
 * escapes, checking a request, passing messages, running a script, converting the logo and finally
 * run_build_script. Script output travels as messages from senders to one receiver, and
 * drain_build_channel turns them into calls on a BuildView, which Recorded backs with plain
 * vectors. The scripts are real shell files in a temporary folder, so exit codes, signals and
 * pipes come from the system. Standard error has its own thread, so tests look for its lines
 * without expecting a fixed place.
 */
#include "tooling/build_runner.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/async/pool.h"
#include "platform/async/scope.h"
#include "platform/image/image.h"
#include "test_support.h"
#include "tooling/build_task.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_script;
using test::write_text;
using Msg = BuildOutputMessage;

TEST(StripAnsi, RemovesEscapeSequencesOnly) {
  struct Case {
    std::string in, out;
  };
  // In "\x1b[38;5;200m" the digits and semicolons lie below 64, so the sequence runs on to 'm'
  // (109) and the check mark after it survives. Tabs, carriage returns, other control bytes and
  // leading blanks are not escapes and have to stay.
  const Case cases[] = {
      {"\x1b[32mok\x1b[0m", "ok"},
      {"\x1b[38;5;200m\xE2\x9C\x85 done", "\xE2\x9C\x85 done"},
      {"\x1b[1;31m", ""},
      {"\x1b[unterminated", "nterminated"},  // up to the first byte in 64..126: 'u'
      {"\x1b[12;34", ""},                    // or to the end
      {"a\x1b[", "a"},
      {"end\x1b", "end"},
      {"\x1bXb", "b"},                              // escape and the next character
      {"\x1b\xC3\xA9x", "x"},                       // the next character may be several bytes
      {"\x1b]0;title\x07rest", "0;title\x07rest"},  // only "[" starts a longer sequence
      {"tab\tand\rcontrols\x01 stay", "tab\tand\rcontrols\x01 stay"},
      {"  two leading blanks", "  two leading blanks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_ansi(c.in), c.out);
  }
}

// nullopt means the build may start; otherwise the result is the text shown to the user.
TEST(BuildRequest, Checks) {
  const std::string missing =
      "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the Build "
      "Config card.";
  const std::string signing =
      "Apple Identity and Provisioning Profile are required for iOS. Set them in ⚙ Settings.";
  struct Case {
    std::string script, app, slug, ios_id, android_id, identity, profile;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"build_apk.sh", "App", "app", "", "com.a", "", "", std::nullopt},
      {"build_apk.sh", "App", "app", "com.i", "", "", "", std::nullopt},
      {"build_android_release.sh", "App", "app", "com.i", "com.a", "", "", std::nullopt},
      {"build_apk.sh", "   ", "app", "com.i", "com.a", "", "", missing},
      {"build_apk.sh", "App", "\t", "com.i", "com.a", "", "", missing},
      {"build_apk.sh", "App", "app", " ", "\u3000", "", "", missing},
      // Missing fields are reported before signing settings.
      {"build_ios_distribution.sh", "", "app", "com.i", "", "", "", missing},
      {"build_ios_distribution.sh", "App", "app", "com.i", "", "", "/p", signing},
      {"build_ios_distribution.sh", "App", "app", "com.i", "", "Apple", " ", signing},
      {"my_ios_thing.sh", "App", "app", "com.i", "", "", "", signing},
      {"build_IOS.sh", "App", "app", "com.i", "", "", "", std::nullopt},  // case-sensitive
      {"build_ios_distribution.sh", "App", "app", "com.i", "", "Apple", "/p", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + " " + c.app + "|" + c.slug);
    BuildRequest r;
    r.script_name = c.script;
    r.app_name = c.app;
    r.project_slug = c.slug;
    r.ios_bundle_id = c.ios_id;
    r.android_bundle_id = c.android_id;
    r.apple_identity = c.identity;
    r.provisioning_profile = c.profile;
    EXPECT_EQ(check_build_request(r), c.problem);
  }
}

// Fixes the three answers of try_receive: Ready with a message, Empty while a sender is still
// alive, and Disconnected once the queue is used up and no sender is left.
TEST(BuildChannel, SendersReceiverAndDisconnection) {
  auto [sender, receiver] = make_build_channel();
  Msg m;
  EXPECT_EQ(receiver.try_receive(m), BuildReceiver::Status::Empty);
  {
    // The copy dies at the end of this block; that must not disconnect the channel while the
    // original lives.
    BuildSender second = sender;
    EXPECT_TRUE(second.send(Msg::line("a")));
  }
  EXPECT_TRUE(sender.send(Msg::status("__ok__")));
  { auto gone = std::move(sender); }
  // Queued messages are still delivered after the last sender went.
  ASSERT_EQ(receiver.try_receive(m), BuildReceiver::Status::Ready);
  EXPECT_EQ(m, Msg::line("a"));
  ASSERT_EQ(receiver.try_receive(m), BuildReceiver::Status::Ready);
  EXPECT_EQ(m, Msg::status("__ok__"));
  // Comes after both queued messages. Reported any sooner, it would make a receiver drop the last
  // output of a build.
  EXPECT_EQ(receiver.try_receive(m), BuildReceiver::Status::Disconnected);

  auto [tx, rx] = make_build_channel();
  { auto dropped = std::move(rx); }
  // A false result is how a sender learns that the receiver is gone.
  EXPECT_FALSE(tx.send(Msg::line("nobody listens")));
}

// Keeps what a build reports to the screen, so tests can compare the full sequence of phases, tabs
// and log changes.
struct Recorded {
  std::vector<std::string> log;
  std::vector<BuildPhase> phases;
  std::vector<OutputTab> tabs;
  int clears = 0;
  int appends = 0;  // changes of the log, however many lines each
  // The callbacks capture this, so the Recorded must stay in place for as long as the view or a
  // task holding it is in use. They are given by position: phase, one line, several lines, clear,
  // tab.
  BuildView view() {
    return {[this](BuildPhase p) { phases.push_back(std::move(p)); },
            [this](std::string line) {
              ++appends;
              log.push_back(std::move(line));
            },
            [this](std::vector<std::string> lines) {
              ++appends;
              log.insert(log.end(), lines.begin(), lines.end());
            },
            [this] {
              ++clears;
              log.clear();
            },
            [this](OutputTab t) { tabs.push_back(t); }};
  }
};

// The result of a drain tells whether the build is over: false keeps the caller polling, true
// means a final phase was set.
TEST(BuildChannel, DrainAppendsLinesAndEndsOnTheFinalStatus) {
  auto [sender, receiver] = make_build_channel();
  Recorded rec;
  auto view = rec.view();
  EXPECT_FALSE(drain_build_channel(receiver, "s.sh", view));
  // Escapes are stripped before the test for blankness: "\x1b[0m \t" becomes " \t" and is dropped,
  // while "  lead" keeps its indentation.
  sender.send(Msg::line("\x1b[32mok\x1b[0m"));
  sender.send(Msg::line("   "));
  sender.send(Msg::line("\x1b[0m \t"));
  sender.send(Msg::line("  lead"));
  EXPECT_FALSE(drain_build_channel(receiver, "s.sh", view));
  EXPECT_TRUE(rec.phases.empty());
  sender.send(Msg::status("s.sh exited with code 3"));
  // Queued behind the status but still expected in the log, so a drain has to empty the queue
  // instead of stopping at the status.
  sender.send(Msg::line("after the status"));
  EXPECT_TRUE(drain_build_channel(receiver, "s.sh", view));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"ok", "  lead", "after the status"}));
  ASSERT_EQ(rec.phases.size(), 1u);
  EXPECT_EQ(rec.phases[0], BuildPhase::error("s.sh exited with code 3"));

  // The text "__ok__" is the mark for success and turns into a phase carrying the script name; the
  // status before it was passed on as the error message itself.
  sender.send(Msg::status("__ok__"));
  EXPECT_TRUE(drain_build_channel(receiver, "s.sh", view));
  EXPECT_EQ(rec.phases.back(), BuildPhase::success("s.sh"));
}

// Covers a script thread that ends without a word about the exit. The drain has to supply an error
// of its own, or the build would appear to run for ever; lines sent before that are still logged.
TEST(BuildChannel, SendersGoneWithoutAStatusEndTheBuildWithAnError) {
  auto [sender, receiver] = make_build_channel();
  sender.send(Msg::line("last words"));
  { auto gone = std::move(sender); }
  Recorded rec;
  EXPECT_TRUE(drain_build_channel(receiver, "s.sh", rec.view()));
  EXPECT_EQ(rec.log, std::vector<std::string>{"last words"});
  ASSERT_EQ(rec.phases.size(), 1u);
  EXPECT_EQ(rec.phases[0], BuildPhase::error("s.sh ended without reporting its exit status"));
}

// All 5001 messages are queued before anything is received, so sending must not wait for the
// receiver. The lines then reach the view in a single append_lines call, which spares the screen
// 5000 separate log changes.
TEST(BuildChannel, ADrainAppendsAllItsLinesInOneChange) {
  auto [sender, receiver] = make_build_channel();
  std::vector<std::string> sent;
  for (int i = 0; i < 5000; ++i) {
    sent.push_back("line " + std::to_string(i));
    sender.send(Msg::line(sent.back()));
  }
  sender.send(Msg::status("__ok__"));
  Recorded rec;
  EXPECT_TRUE(drain_build_channel(receiver, "s.sh", rec.view()));
  EXPECT_EQ(rec.log, sent);
  EXPECT_EQ(rec.appends, 1);
  EXPECT_EQ(rec.phases, std::vector<BuildPhase>{BuildPhase::success("s.sh")});
}

// Runs the script thread to its end and collects every message until all senders are gone.
std::vector<Msg> run_script(const fs::path& project, const std::string& name) {
  auto [sender, receiver] = make_build_channel();
  // Called directly on the test's thread. The sender is moved in because one kept here would hold
  // the channel open, and the loop below would not see Disconnected.
  build_script_thread(std::move(sender), name, project / name, project);
  std::vector<Msg> messages;
  Msg m;
  for (;;) {
    auto status = receiver.try_receive(m);
    if (status == BuildReceiver::Status::Disconnected) break;
    // Empty does not mean the end: the thread reading standard error may still hold a sender.
    if (status == BuildReceiver::Status::Empty)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    else
      messages.push_back(m);
  }
  return messages;
}

// Filters by kind and keeps the order of arrival, so lines and statuses can be checked apart.
std::vector<std::string> texts(const std::vector<Msg>& messages, Msg::Kind kind) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    if (m.kind == kind) out.push_back(m.text);
  return out;
}

// One script takes in the cases of line splitting: CRLF, colour codes, indentation, bytes that are
// no UTF-8, a burst of 2000 lines and a last line without a newline.
TEST(BuildScriptThread, StreamsStdoutAndStderrThenOneStatus) {
  TempDir dir;
  write_text(dir / ".env", "QF_RUNNER_KEY=from the project\n");
  write_text(dir / "s.sh",
             "echo one\n"
             "echo err-line >&2\n"
             "printf 'three\\r\\n'\n"
             "printf '\\033[32mok\\033[0m\\n'\n"
             "echo '  lead'\n"
             "printf 'caf\\xe9\\n'\n"
             "echo \"CI=$CI KEY=$QF_RUNNER_KEY\"\n"
             "pwd\n"
             "for i in $(seq 1 2000); do echo \"line $i\"; done\n"
             "printf 'no newline'\n"
             "exit 3\n");
  auto messages = run_script(dir.path(), "s.sh");
  // The carriage return of "three" is gone, but the colour codes are still there, as stripping
  // them is left to the drain. The lone byte E9 has become EF BF BD, the UTF-8 replacement
  // character. pwd is compared with the canonical path, since the temporary folder may be reached
  // through a symbolic link.
  std::vector<std::string> expected{"one",
                                    "three",
                                    "\x1b[32mok\x1b[0m",
                                    "  lead",
                                    "caf\xEF\xBF\xBD",
                                    "CI=1 KEY=from the project",
                                    fs::canonical(dir.path()).string()};
  for (int i = 1; i <= 2000; ++i) expected.push_back("line " + std::to_string(i));
  expected.push_back("no newline");
  auto lines = texts(messages, Msg::Kind::Line);
  // Standard error arrives on its own thread, anywhere among the others.
  auto err = std::find(lines.begin(), lines.end(), "err-line");
  // Has to stop the test here, as erasing the end iterator is undefined.
  ASSERT_NE(err, lines.end());
  lines.erase(err);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(texts(messages, Msg::Kind::Status),
            std::vector<std::string>{"s.sh exited with code 3"});
  // The status comes after every line of standard output.
  auto status_at = std::find_if(messages.begin(), messages.end(),
                                [](const Msg& m) { return m.kind == Msg::Kind::Status; });
  // "no newline" is the last line of standard output, so finding none after the status covers the
  // lines before it too. Lines of standard error are not held to this.
  EXPECT_EQ(
      std::count_if(status_at, messages.end(), [](const Msg& m) { return m.text == "no newline"; }),
      0);
}

TEST(BuildScriptThread, AnEndlessLineArrivesInPiecesThatKeepCharactersWhole) {
  TempDir dir;
  // 1 + 2 * 100000 bytes without a break: every cut at 64 KiB would fall inside a character.
  write_text(dir / "s.sh",
             "printf x; printf '%.0sé' {1..100000}; echo\n"
             "echo after\n");
  // Builds the same text the script prints: %.0s uses up one number of the brace list and prints
  // nothing of it, so é comes out 100000 times.
  const std::string line = "x" + [] {
    std::string e;
    for (int i = 0; i < 100000; ++i) e += "é";
    return e;
  }();
  auto lines = texts(run_script(dir.path(), "s.sh"), Msg::Kind::Line);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "after");
  // With the last line taken off, the rest are the pieces of the endless one.
  lines.pop_back();
  std::string joined;
  for (const auto& piece : lines) {
    EXPECT_LE(piece.size(), 64u * 1024);
    EXPECT_EQ(piece.find("\xEF\xBF\xBD"), std::string::npos);  // no character was cut
    joined += piece;
  }
  // The line has 200001 bytes and three full pieces hold 3 * 65536 = 196608, so a fourth must
  // carry the rest. More than four would mean that pieces are cut much too early.
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(joined, line);
}

// Exit code 0 gives "__ok__". A script killed by a signal has no exit code and is reported with
// -1.
TEST(BuildScriptThread, FinalStatuses) {
  struct Case {
    std::string script;
    std::string env_file;
    std::vector<std::string> lines;
    std::string status;
  };
  const Case cases[] = {
      {"echo fine\n", "", {"fine"}, "__ok__"},
      {"echo \"CI=$CI\"\n", "CI=0\n", {"CI=0"}, "__ok__"},  // the project's .env wins
      {"kill -KILL $$\n", "", {}, "t.sh exited with code -1"},
      {"exit 1\n", "", {}, "t.sh exited with code 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    write_text(dir / "t.sh", c.script);
    if (!c.env_file.empty()) write_text(dir / ".env", c.env_file);
    auto messages = run_script(dir.path(), "t.sh");
    EXPECT_EQ(texts(messages, Msg::Kind::Line), c.lines);
    EXPECT_EQ(texts(messages, Msg::Kind::Status), std::vector<std::string>{c.status});
  }
}

// The process cannot enter its working folder, so no script output exists. The system's reason has
// to arrive as the one status message, and the senders must still go away, or run_script would not
// return.
TEST(BuildScriptThread, AProjectFolderThatIsGoneFailsToSpawn) {
  TempDir dir;
  auto messages = run_script(dir / "missing", "t.sh");
  EXPECT_EQ(messages, std::vector<Msg>{Msg::status("spawn: No such file or directory")});
}

// Colours under partial alpha tell dropping it from blending: 200 at alpha 128 over black would
// come out near 100, and the fully transparent pixel would lose its colour altogether.
Image two_pixels() {
  Image image(2, 1);
  image.set(0, 0, {10, 20, 30, 0});
  image.set(1, 0, {200, 100, 50, 128});
  return image;
}

TEST(ConvertLogo, WritesAnRgbPngWithAlphaDiscarded) {
  TempDir dir;
  // The extension in capitals checks that the format is recognized whatever the case.
  ASSERT_TRUE(save_png(two_pixels(), PngColor::Rgba, dir / "logo.PNG"));
  // Made by the test because the conversion does not create folders, as the failure cases show.
  fs::create_directories(dir / "assets");
  ASSERT_TRUE(convert_logo_to_png_job(dir / "logo.PNG", dir / "assets/icon.png"));
  auto bytes = test::read_text(dir / "assets/icon.png");
  // Byte 25 follows from the PNG layout: 8 bytes of signature, 4 of length, 4 of chunk type, 4
  // each of width and height and 1 of bit depth come first.
  EXPECT_EQ(static_cast<unsigned char>(bytes[25]), 2u);  // IHDR colour type 2: RGB
  auto decoded =
      decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(decoded);
  // Alpha reads as 255 because the file stores none; the colours are those of two_pixels(),
  // untouched.
  EXPECT_EQ(decoded->at(0, 0), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(decoded->at(1, 0), (Rgba{200, 100, 50, 255}));
}

TEST(ConvertLogo, Failures) {
  TempDir dir;
  ASSERT_TRUE(save_png(two_pixels(), PngColor::Rgba, dir / "logo.png"));
  write_text(dir / "logo.xyz", "whatever");
  write_text(dir / "broken.png", "not a png");
  struct Case {
    fs::path source, destination;
    std::string error;
  };
  // "noextension" does not exist, yet the complaint is about the format, so the name is judged
  // before the file is opened. The missing gone.png has a known extension and therefore gets as
  // far as the file error.
  const Case cases[] = {
      {dir / "logo.xyz", dir / "out.png",
       "The file extension .xyz was not recognized as an image format"},
      {dir / "noextension", dir / "out.png", "The image format could not be determined"},
      {dir / "gone.png", dir / "out.png", "No such file or directory"},
      {dir / "logo.png", dir / "no/assets/icon.png", ""},  // the folder is not created
      {dir / "broken.png", dir / "out.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string());
    auto r = convert_logo_to_png_job(c.source, c.destination);
    ASSERT_FALSE(r);
    // Cases without a fixed text still have to give some message, which the check after this one
    // sees to.
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_FALSE(fs::exists(dir / "no"));
}

// Runs the whole task against a temporary project that passes the request checks with an Android
// ID alone, and records what the screen would be told.
class BuildTask : public ::testing::Test {
 protected:
  void SetUp() override {
    project.app_name = "App";
    project.project_slug = "app";
    project.android_bundle_id = "com.app";
  }
  // Presses the button and runs the loop until the task is over.
  void press(const std::string& script) {
    run_build_script(script, dir.path(), project, settings, rec.view(), scope);
    // The limit of 20 seconds also serves as a check: a task that waits for something that does
    // not end fails here.
    ASSERT_TRUE(async::run_until([&] { return scope.size() == 0; }, std::chrono::seconds(20)));
  }
  // What a press logs in a folder that holds none of the four generated scripts yet, in the order
  // they are written.
  std::vector<std::string> created() const {
    return {"📝 Created build_ios_distribution.sh", "📝 Created build_android_release.sh",
            "📝 Created build_android.sh", "📝 Created build_apk.sh"};
  }
  TempDir dir;
  ProjectState project;
  Settings settings;
  Recorded rec;
  // Declared last and so destroyed first, while the recorder and the folder that its tasks use
  // still exist.
  async::Scope scope;
};

TEST_F(BuildTask, RunsTheScriptAndStreamsItsOutputIntoTheLog) {
  // Old content, to show that the log is cleared before the new build writes to it.
  rec.log = {"previous build"};
  write_text(dir / "custom.sh",
             "echo \"building $CI\"\nprintf '\\033[1mbold\\033[0m\\n'\necho\necho warn >&2\n");
  press("custom.sh");
  // The order matters: first the notes on generated scripts, then the start line, then output. The
  // script's bare echo leaves no entry, because blank lines are dropped.
  auto expected = created();
  expected.push_back("▶ Running custom.sh…");
  expected.push_back("building 1");
  expected.push_back("bold");
  auto log = rec.log;
  auto warn = std::find(log.begin(), log.end(), "warn");
  ASSERT_NE(warn, log.end());
  log.erase(warn);
  EXPECT_EQ(log, expected);
  EXPECT_EQ(rec.clears, 1);
  EXPECT_EQ(rec.tabs, std::vector<OutputTab>{OutputTab::Build});
  EXPECT_EQ(rec.phases, (std::vector<BuildPhase>{BuildPhase::running("custom.sh"),
                                                 BuildPhase::success("custom.sh")}));
  EXPECT_TRUE(fs::exists(dir / "build_apk.sh"));
}

TEST_F(BuildTask, AFailingScriptEndsInItsExitCode) {
  write_text(dir / "fail.sh", "echo nearly\nexit 3\n");
  press("fail.sh");
  // The exit code goes to the phase and not into the log, so the script's own output stays last.
  EXPECT_EQ(rec.log.back(), "nearly");
  EXPECT_EQ(rec.phases.back(), BuildPhase::error("fail.sh exited with code 3"));
}

TEST_F(BuildTask, AMissingScriptStopsBeforeAnythingRuns) {
  press("nope.sh");
  // The generated scripts are written before the requested one is looked up, so their notes
  // appear, but no "Running" line follows.
  EXPECT_EQ(rec.log, created());
  EXPECT_EQ(rec.phases.back(), BuildPhase::error("nope.sh not found in project directory"));
}

TEST_F(BuildTask, TheLogoIsConvertedFirstAndItsProblemsOnlyWarn) {
  ASSERT_TRUE(save_png(two_pixels(), PngColor::Rgba, dir / "logo.png"));
  write_text(dir / "custom.sh", "echo ran\n");
  project.logo_path = dir / "logo.png";
  press("custom.sh");  // no assets folder yet: the write fails
  // rfind with position 0 tests for a prefix; the reason after the colon is left open.
  EXPECT_EQ(rec.log.front().rfind("⚠️  Could not encode logo as PNG: ", 0), 0u)
      << rec.log.front();
  EXPECT_EQ(rec.phases.back(), BuildPhase::success("custom.sh"));

  fs::create_directories(dir / "assets");
  press("custom.sh");
  // front() belongs to this press, as each press that gets past the checks clears the log.
  EXPECT_EQ(rec.log.front(), "🖼️  Logo saved as true PNG to assets/icon.png");
  EXPECT_TRUE(fs::exists(dir / "assets/icon.png"));

  // This file does not exist either; the extension is what gets reported, and the script runs all
  // the same.
  project.logo_path = dir / "logo.svg";
  press("custom.sh");
  EXPECT_EQ(
      rec.log.front(),
      "⚠️  Could not encode logo as PNG: The file extension .svg was not recognized as an "
      "image format");
  EXPECT_EQ(rec.log.back(), "ran");
}

// The sleeping process inherits both output streams, so they stay open for 600 seconds after the
// script's exit. Waiting for their end would run into the limit in press(); the exit itself has to
// decide, without losing lines already written.
TEST_F(BuildTask, TheScriptsExitDecidesTheStatusThoughItLeftAProcessBehind) {
  write_text(dir / "bg.sh",
             "echo before\n"
             "echo to stderr >&2\n"
             "(sleep 600 & echo $! > bg.pid)\n"
             "exit 3\n");
  press("bg.sh");
  EXPECT_EQ(rec.phases.back(), BuildPhase::error("bg.sh exited with code 3"));
  EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "before"), rec.log.end());
  EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "to stderr"), rec.log.end());
  // The process the script left behind still runs, holding both streams: it was not waited for.
  const pid_t left_behind = std::stoi(test::read_text(dir / "bg.pid"));
  // Signal 0 delivers nothing and merely tests that the process exists. It is killed right after,
  // so that it does not outlive the test.
  EXPECT_EQ(::kill(left_behind, 0), 0);
  ::kill(left_behind, SIGKILL);
}

TEST_F(BuildTask, ASlugThatIsNotOneFolderNameFailsBeforeAnythingIsWritten) {
  // Logo and assets folder are in order, so a conversion would leave icon.png behind if it ran
  // before the slug was checked.
  ASSERT_TRUE(save_png(two_pixels(), PngColor::Rgba, dir / "logo.png"));
  fs::create_directories(dir / "assets");
  project.logo_path = dir / "logo.png";
  project.project_slug = "../../../victim";
  press("build_apk.sh");
  // The task sets running before it refuses the slug, unlike the request checks, which go straight
  // to an error.
  EXPECT_EQ(rec.phases,
            (std::vector<BuildPhase>{
                BuildPhase::running("build_apk.sh"),
                BuildPhase::error("Project slug must be a folder name: ../../../victim"),
            }));
  EXPECT_TRUE(rec.log.empty());
  EXPECT_TRUE(fs::is_empty(dir / "assets"));
  EXPECT_FALSE(fs::exists(dir / "build_apk.sh"));
}

// Tests the view that the screen uses, on real signals, where the tests above use Recorded.
// Appending adds to what the log holds, and clearing empties it for the lines that follow.
TEST(BuildView, WritesTheScreensSignals) {
  webui::Signal<BuildPhase> phase;
  webui::Signal<ActivityLog> log(ActivityLog{"old"});
  webui::Signal<OutputTab> tab(OutputTab::Progress);
  auto view = build_view(phase, log, tab);
  view.append_log("one");
  EXPECT_EQ(log.peek(), (ActivityLog{"old", "one"}));
  view.append_lines({"a", "b"});
  EXPECT_EQ(log.peek(), (ActivityLog{"old", "one", "a", "b"}));
  view.clear_log();
  view.append_log("two");
  EXPECT_EQ(log.peek(), ActivityLog{"two"});
  view.set_phase(BuildPhase::running("b.sh"));
  EXPECT_EQ(phase.peek(), BuildPhase::running("b.sh"));
  view.show_tab(OutputTab::Build);
  EXPECT_EQ(tab.peek(), OutputTab::Build);
}

TEST_F(BuildTask, ChecksFailBeforeAnythingStarts) {
  rec.log = {"previous build"};
  project.app_name = "  ";
  press("build_apk.sh");
  // The error is the only phase: running is not set for a request that fails its checks.
  EXPECT_EQ(rec.phases, std::vector<BuildPhase>{BuildPhase::error(
                            "App Name, Project Slug, and at least one Bundle ID are required. "
                            "Fill them in the Build Config card.")});
  EXPECT_EQ(rec.log, std::vector<std::string>{"previous build"});  // not cleared
  // The tab is switched even so, which brings the user to where the error is shown.
  EXPECT_EQ(rec.tabs, std::vector<OutputTab>{OutputTab::Build});
  EXPECT_FALSE(fs::exists(dir / "build_apk.sh"));

  // With the name in place, the same project fails one check later, as the default settings hold
  // no signing data.
  project.app_name = "App";
  press("build_ios_distribution.sh");
  EXPECT_EQ(rec.phases.back(), BuildPhase::error("Apple Identity and Provisioning Profile are "
                                                 "required for iOS. Set them in ⚙ Settings."));
}

}  // namespace
}  // namespace qf
