/*
 * Checks how an app address turns into an answer, from plain string rules up to whole requests.
 * The string tests need no files; the router tests write a small asset folder before each test,
 * send an address through a SchemeRouter with a Responder that stores what comes back, and compare
 * the stored answer. The last test takes the Responder alone, where the first answer counts and a
 * request nobody answers ends as a 404.
 */
#include "platform/shell/scheme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace qf::shell {
namespace {

TEST(RequestPath, TakesThePathWithoutQueryOrFragment) {
  // An address with nothing after the host gives "/", even when a query follows the host directly.
  // Percent escapes stay undecoded, so the %2F in an image path is not mistaken for a separator.
  const std::pair<std::string, std::string> cases[] = {
      {"quiltframe://app/", "/"},
      {"quiltframe://app", "/"},
      {"quiltframe://app?x=1", "/"},
      {"quiltframe://app/assets/main.css?v=2", "/assets/main.css"},
      {"quiltframe://app/localimg/%2Ftmp%2Fa.png#top", "/localimg/%2Ftmp%2Fa.png"},
      {"/already/a/path?q", "/already/a/path"},
  };
  for (const auto& [uri, path] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(request_path(uri), path);
  }
}

TEST(AssetNames, RefusesEverythingThatCouldLeaveTheFolder) {
  // The rule works on whole path segments: "..hidden.css" passes although it starts with two dots,
  // while "a/.." fails. Empty segments are refused too, as in "a//b" and "main.css/". The NUL case
  // needs its explicit length of 3, or the view would end after "a".
  const std::pair<std::string_view, bool> cases[] = {
      {"main.css", true},
      {"fonts/roboto.ttf", true},
      {"..", false},
      {"../secret", false},
      {"fonts/../../x", false},
      {"a/..", false},
      {"/etc/passwd", false},
      {"", false},
      {"a//b", false},
      {"./main.css", false},
      {"a\\..\\b", false},
      {std::string_view("a\0b", 3), false},
      {"..hidden.css", true},
      {"main.css/", false},
  };
  for (const auto& [name, ok] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_safe_asset_name(name), ok);
  }
}

TEST(AssetNames, ContentTypesByExtension) {
  EXPECT_EQ(asset_content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(asset_content_type("interpreter.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(asset_content_type("main.css"), "text/css; charset=utf-8");
  EXPECT_EQ(asset_content_type("blob.bin"), "application/octet-stream");
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("qf_scheme_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "assets" / "sub");
    write(root_ / "assets" / "index.html", "<!DOCTYPE html>");
    write(root_ / "assets" / "main.css", "body{}");
    write(root_ / "assets" / "sub" / "x.js", "1");
    // Lies beside the asset folder, so "../secret.txt" names a file that exists and a 404 for it
    // means a refusal, not a missing file.
    write(root_ / "secret.txt", "do not serve");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  static void write(const std::filesystem::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // Routes one address and returns what the page would get.
  std::optional<Response> get(const SchemeRouter& router, const std::string& uri) {
    std::optional<Response> got;
    // The callback writes to a local variable, so this helper only suits handlers that answer
    // before handle() returns.
    router.handle(uri, Responder([&](Response r) { got = std::move(r); }));
    return got;
  }
  std::filesystem::path root_;
};

TEST_F(RouterTest, ServesIndexAssetsAndRefusesTheRest) {
  SchemeRouter router(root_ / "assets");
  const auto index = get(router, "quiltframe://app/");
  ASSERT_TRUE(index);
  EXPECT_EQ(*index,
            (Response{200, {{"Content-Type", "text/html; charset=utf-8"}}, "<!DOCTYPE html>"}));
  EXPECT_EQ(get(router, "quiltframe://app/assets/main.css?v=1")->body, "body{}");
  EXPECT_EQ(get(router, "quiltframe://app/assets/sub/x.js")->status, 200);
  for (const char* uri :
       {"quiltframe://app/assets/../secret.txt", "quiltframe://app/assets/%2E%2E/secret.txt",
        "quiltframe://app/assets/missing.css", "quiltframe://app/assets/sub",
        "quiltframe://app/assets/", "quiltframe://app/secret.txt",
        "quiltframe://app/nothing/here"}) {
    SCOPED_TRACE(uri);
    // Comparing the whole Response makes a refused name, a folder and a missing file
    // indistinguishable to the page.
    EXPECT_EQ(get(router, uri), not_found());
  }
}

TEST_F(RouterTest, PathHandlersGetTheFullAddressByFirstSegment) {
  SchemeRouter router(root_ / "assets");
  std::vector<std::string> seen;
  router.add_path_handler("localimg", [&](const std::string& uri, Responder respond) {
    seen.push_back(uri);
    respond(Response{200, {}, "img"});
  });
  EXPECT_EQ(get(router, "quiltframe://app/localimg/%2Fa.png?x=1")->body, "img");
  EXPECT_EQ(get(router, "quiltframe://app/localimg")->body, "img");  // the handler decides
  EXPECT_EQ(get(router, "quiltframe://app/localimgs/a.png"), not_found());
  // Two entries for three requests: "localimgs" only shares a prefix with the registered segment
  // and never reached the handler. The address arrives with its query and escapes intact.
  EXPECT_EQ(seen, (std::vector<std::string>{"quiltframe://app/localimg/%2Fa.png?x=1",
                                            "quiltframe://app/localimg"}));
}

TEST(ResponderTest, AnswersOnceAndNeverLeavesARequestHanging) {
  std::vector<int> statuses;
  {
    Responder respond([&](Response r) { statuses.push_back(r.status); });
    // Copies share one answered state, so the 200 sent through this copy uses up the original's
    // chance as well.
    Responder copy = respond;
    copy(Response{200, {}, {}});
    respond(Response{500, {}, {}});  // too late: ignored
  }
  {
    Responder forgotten([&](Response r) { statuses.push_back(r.status); });
    Responder kept_for_later = forgotten;
  }  // every copy gone without an answer
  // The second block adds a single 404 although two copies were dropped: it comes when the last
  // one goes, not once per copy.
  EXPECT_EQ(statuses, (std::vector<int>{200, 404}));
}

}  // namespace
}  // namespace qf::shell
