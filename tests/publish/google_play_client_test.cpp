/*
 * Exercises the Google Play edit calls (create, delete images, upload, commit, delete) against a
 * local scripted HTTP server. The fixture points the client's base URL at that server through an
 * environment variable. Each test scripts a reply, makes the call, then checks the returned value
 * or error text and often the recorded request. Routes are regular expressions matched against the
 * whole decoded path, and the newest match answers, so a test changes a reply by adding the same
 * route again.
 */
#include "publish/google_play_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/publish/fake_store.h"
#include "tests/support/temp_dir.h"

namespace qf {
namespace {

using qf::testing::FakeStore;
using qf::testing::Reply;
using qf::testing::ScopedEnv;
using qf::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr const char* TOKEN = "ya29.secret";
const std::string API = "/androidpublisher/v3/applications/com.example.app";
// Image bytes go to a path with its own /upload prefix. A client that posted them under the plain
// API path would match no route and get the fake's 404.
const std::string UPLOAD = "/upload/androidpublisher/v3/applications/com.example.app";

class GooglePlayClientTest : public ::testing::Test {
 protected:
  // Must stay declared before base, whose initializer calls play.url(); members are built in
  // declaration order.
  FakeStore play;
  ScopedEnv base{"QUILTFRAME_GOOGLE_PLAY_BASE_URL", play.url()};
  ScopedEnv console{"QUILTFRAME_PLAY_CONSOLE_URL", "https://console.example.test"};
  TempDir dir;
};

TEST_F(GooglePlayClientTest, CreateEditPostsAnEmptyObjectAndReturnsTheId) {
  // The pattern has to match the whole path, so this route answers /edits but not
  // /edits/e1:commit.
  play.on("POST", API + "/edits", Reply{200, R"({"id":"edit-42","expiryTimeSeconds":"1"})"});
  auto edit = google_play_create_edit(TOKEN, "com.example.app");
  ASSERT_TRUE(edit) << edit.error();
  EXPECT_EQ(*edit, "edit-42");
  const auto seen = play.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + TOKEN);
}

TEST_F(GooglePlayClientTest, CreateEditExplainsItsFailures) {
  // The first details entry has no metadata and the second has a number as its activationUrl. The
  // expected message carries the link from the third, so the search must pass over entries of the
  // wrong shape instead of stopping or failing on them.
  const std::string disabled = R"({"error":{"code":403,"message":"API not used",
      "details":[{"@type":"x"},{"metadata":{"activationUrl":5}},
                 {"metadata":{"activationUrl":"https://console.example.test/enable"}}]}})";
  struct Case {
    std::string name;
    Reply reply;
    std::string expected;
  };
  // Replies with the same status can need different texts: a 403 with an activation link gets the
  // enabling steps, a plain one the refusal; a 404 gets the console advice for "Package not found"
  // but not for "Nope". In the last case the id is the number 7, not a string, so even a 200
  // counts as a failure. Its body is shown reserialized with sorted keys, which puts id before
  // kind.
  const Case cases[] = {
      {"API disabled",
       {403, disabled},
       "Google Play Android Developer API is disabled.\nEnable it here, wait ~1 min, then "
       "retry:\nhttps://console.example.test/enable"},
      {"unknown package",
       {404, R"({"error":{"code":404,"message":"Package not found: com.example.app."}})"},
       "Package not found: com.example.app.\n\nThe app must exist in Google Play Console before "
       "the API can manage it.\nGo to https://console.example.test and create the app, then "
       "upload\nat least one APK/AAB manually (even as a draft internal release).\nAfter that, "
       "this upload will work."},
      {"other 404", {404, R"({"error":{"message":"Nope"}})"}, "HTTP 404 Not Found: Nope"},
      {"token refused",
       {401, R"({"error":{"code":401,"message":"Request had invalid authentication )"
             R"(credentials.","status":"UNAUTHENTICATED"}})"},
       "Google Play refused the request (401 Unauthorized): Request had invalid authentication "
       "credentials."},
      {"no permission",
       {403, R"({"error":{"code":403,"message":"The caller does not have permission"}})"},
       "Google Play refused the request (403 Forbidden): The caller does not have permission"},
      {"no message", {500, R"({"error":{}})"}, "HTTP 500 Internal Server Error: unknown error"},
      {"success without id",
       {200, R"({"kind":"edit","id":7})"},
       R"(No edit id in response: {"id":7,"kind":"edit"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Routes pile up over the loop; the newest one wins, so each pass sees its own reply.
    play.on("POST", API + "/edits", c.reply);
    auto edit = google_play_create_edit(TOKEN, "com.example.app");
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error(), c.expected);
  }

  // An HTML error page cannot be parsed as JSON. Only the start of the message is compared,
  // because the rest is the parser's own wording.
  play.on("POST", API + "/edits", Reply{502, "<html>Bad Gateway</html>", "text/html"});
  auto page = google_play_create_edit(TOKEN, "com.example.app");
  ASSERT_FALSE(page);
  EXPECT_THAT(page.error(), StartsWith("HTTP 502 Bad Gateway: error decoding response body: "));
}

TEST_F(GooglePlayClientTest, DeleteImagesTreatsNothingToDeleteAsDone) {
  const std::string listing = API + "/edits/e1/listings/en-US/PHONE_SCREENSHOTS";
  // A 404 passes as well as the 2xx replies: when there are no images to remove, the wanted state
  // is already reached.
  for (int status : {200, 204, 404}) {
    SCOPED_TRACE(status);
    play.on("DELETE", listing, Reply{status, ""});
    EXPECT_TRUE(
        google_play_delete_images(TOKEN, "com.example.app", "e1", "en-US", "PHONE_SCREENSHOTS"));
  }
  // The byte 0xFF is never valid UTF-8. In the expected error it has become U+FFFD, the three
  // bytes EF BF BD, so the message stays valid text.
  play.on("DELETE", listing, Reply{500, "backend\xff", "text/plain"});
  auto failed =
      google_play_delete_images(TOKEN, "com.example.app", "e1", "en-US", "PHONE_SCREENSHOTS");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Delete images HTTP 500 Internal Server Error: backend\xef\xbf\xbd");
  EXPECT_EQ(play.seen().back().header("Authorization"), std::string("Bearer ") + TOKEN);
}

TEST_F(GooglePlayClientTest, UploadImagePostsThePngBytesAsMedia) {
  // The length 13 is given because the data holds a NUL byte; without it the string would end
  // after the 8 signature bytes and the body check below would miss a cut-off upload.
  const auto file = dir.write("Android Phone-01.png", std::string("\x89PNG\r\n\x1a\n\0data", 13));
  play.on("POST", UPLOAD + "/edits/e1/listings/de-DE/FEATURE_GRAPHIC", Reply{200, "{}"});
  ASSERT_TRUE(
      google_play_upload_image(TOKEN, "com.example.app", "e1", "de-DE", "FEATURE_GRAPHIC", file));
  const auto seen = play.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].param("uploadType"), "media");
  EXPECT_EQ(seen[0].header("Content-Type"), "image/png");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + TOKEN);
  EXPECT_EQ(seen[0].body, std::string("\x89PNG\r\n\x1a\n\0data", 13));

  // Here error is a plain string, not an object with a message, and the expected text quotes the
  // body as it came.
  play.on("POST", UPLOAD + "/edits/e1/listings/de-DE/FEATURE_GRAPHIC",
          Reply{400, R"({"error":"too big"})"});
  auto refused =
      google_play_upload_image(TOKEN, "com.example.app", "e1", "de-DE", "FEATURE_GRAPHIC", file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), R"(HTTP 400 Bad Request: {"error":"too big"})");
}

TEST_F(GooglePlayClientTest, UploadOfAVanishedFileFailsBeforeAnyRequest) {
  // This only builds a path; nothing is written there. The empty record below shows that the file
  // is read before anything is sent.
  const auto file = dir / "gone.png";
  auto uploaded =
      google_play_upload_image(TOKEN, "com.example.app", "e1", "en-US", "PHONE_SCREENSHOTS", file);
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error(), "Read " + file.string() + ": No such file or directory");
  EXPECT_TRUE(play.seen().empty());
}

TEST_F(GooglePlayClientTest, CommitAndDeleteEdit) {
  play.on("POST", API + "/edits/e1:commit", Reply{200, R"({"id":"e1"})"});
  ASSERT_TRUE(google_play_commit_edit(TOKEN, "com.example.app", "e1"));
  EXPECT_EQ(play.seen().back().body, "{}");

  // The second commit meets this newer route. Its body is not JSON, yet the text still reaches the
  // error.
  play.on("POST", API + "/edits/e1:commit", Reply{409, "edit expired", "text/plain"});
  auto failed = google_play_commit_edit(TOKEN, "com.example.app", "e1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "HTTP 409 Conflict: edit expired");

  // The outcome of this call is not examined, only that the DELETE went out after the two commits.
  play.on("DELETE", API + "/edits/e1", Reply{500, "ignored"});
  google_play_delete_edit(TOKEN, "com.example.app", "e1");
  EXPECT_THAT(play.lines(),
              ElementsAre("POST " + API + "/edits/e1:commit", "POST " + API + "/edits/e1:commit",
                          "DELETE " + API + "/edits/e1"));

  // Nothing listening: dropped without a word.
  ScopedEnv dead("QUILTFRAME_GOOGLE_PLAY_BASE_URL",
                 "http://127.0.0.1:" + std::to_string(qf::testing::unused_port()));
  google_play_delete_edit(TOKEN, "com.example.app", "e1");
}

TEST_F(GooglePlayClientTest, PathValuesCannotReachAnotherResource) {
  // The pattern accepts every path, so a DELETE that went to the wrong resource would still be
  // answered and recorded for the checks below.
  play.on("DELETE", ".*", Reply{204, ""});
  ASSERT_TRUE(google_play_delete_images(TOKEN, "com.example.app", "e1/../../x", "en-US?a=b",
                                        "PHONE_SCREENSHOTS"));
  const auto seen = play.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The recorded path is already decoded. The question mark shows up in it, and the query is
  // empty, only if the client percent-encoded the value; sent raw, a=b would have arrived as a
  // query parameter.
  EXPECT_EQ(seen[0].path, API + "/edits/e1/../../x/listings/en-US?a=b/PHONE_SCREENSHOTS");
  EXPECT_TRUE(seen[0].query.empty());
}

}  // namespace
}  // namespace qf
