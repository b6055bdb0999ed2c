// The desktop's dialogs under a display. Without a desktop portal GTK shows its own chooser, which
// the test finds and answers as a user would.

#include "platform/dialogs/native_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace qf {
namespace {

// The suite shares one temporary folder and one GTK initialisation, both set up once before the
// first test. Tests start a dialog, look up the chooser GTK shows, answer it, and then pump the
// main loop until the callback has run.
class NativeDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("qf_native_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // These must be set before GTK starts, since GLib works out its user folders once and keeps
    // them. Settings and recent files of the real account then stay out of the tests.
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      setenv(var, dir_.c_str(), 1);
    setenv("GTK_USE_PORTAL", "0", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // Unlike gtk_init, this returns false without a display instead of ending the process, so
    // SetUp can skip each test.
    display_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no display";
  }

  // Turns the default main context by hand, since no gtk_main runs here. The iteration does not
  // block, so the 20 second limit holds even when no event arrives. The last call of done()
  // decides the result, so a condition met just at the limit still counts.
  static bool run_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return done();
  }
  // The chooser GTK put on screen, once it is there.
  static GtkWidget* shown_chooser() {
    GtkWidget* found = nullptr;
    run_until([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* it = windows; it; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
          found = GTK_WIDGET(it->data);
      // The caller owns the list but not the windows in it, so only the list is freed.
      g_list_free(windows);
      return found != nullptr;
    });
    return found;
  }
  static std::vector<std::string> filter_names(GtkWidget* chooser) {
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    for (GSList* it = filters; it; it = it->next)
      names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(it->data)));
    g_slist_free(filters);
    return names;
  }

  static inline std::filesystem::path dir_;
  static inline bool display_ = false;
};

TEST_F(NativeDialogsTest, PickFilesShowsTitleAndFiltersAndMultipleSelection) {
  NativeDialogs dialogs;
  // Empty until the callback runs. A cancelled dialog must fill it with an empty vector, which is
  // how an answer of no files differs from no answer yet.
  std::optional<std::vector<std::filesystem::path>> got;
  dialogs.pick_files("Select images", {{"Images", {"png", "jpg"}}, {"WebP", {"webp"}}},
                     [&](auto paths) { got = std::move(paths); });
  GtkWidget* chooser = shown_chooser();
  ASSERT_TRUE(chooser);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Select images");
  EXPECT_EQ(filter_names(chooser), (std::vector<std::string>{"Images", "WebP"}));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return got.has_value(); }));
  EXPECT_TRUE(got->empty());
}

TEST_F(NativeDialogsTest, PickFileReturnsTheChosenPath) {
  std::ofstream(dir_ / "profile.mobileprovision") << "x";
  NativeDialogs dialogs;
  // The outer optional tells whether the callback ran, the inner one whether a file was chosen.
  std::optional<std::optional<std::filesystem::path>> got;
  dialogs.pick_file("Select Provisioning Profile", {{"Provisioning Profile", {"mobileprovision"}}},
                    [&](auto path) { got = std::move(path); });
  GtkWidget* chooser = shown_chooser();
  ASSERT_TRUE(chooser);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  const auto file = dir_ / "profile.mobileprovision";
  // The chooser loads its folder asynchronously, so a name set once may not be selected yet.
  // Setting and reading back are repeated until they agree; accepting earlier could answer without
  // the file.
  ASSERT_TRUE(run_until([&] {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), file.c_str());
    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool ok = chosen && file == chosen;
    g_free(chosen);
    return ok;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(run_until([&] { return got.has_value(); }));
  EXPECT_EQ(*got, file);
}

TEST_F(NativeDialogsTest, CancellingAFolderDialogAnswersNothing) {
  NativeDialogs dialogs;
  bool answered = false;
  // Starts with a path so that the final nullopt can only come from the callback. As it has a
  // value from the outset, the separate flag tells when the answer is in.
  std::optional<std::filesystem::path> got = "/not/touched";
  dialogs.pick_folder("Open existing project folder", [&](auto path) {
    got = std::move(path);
    answered = true;
  });
  GtkWidget* chooser = shown_chooser();
  ASSERT_TRUE(chooser);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Open existing project folder");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return answered; }));
  EXPECT_EQ(got, std::nullopt);
}

}  // namespace
}  // namespace qf
