/*
 * Checks how the client finds or creates a screenshot set, empties it and uploads a file into it.
 * An upload is a chain: a POST reserves an id and returns upload operations, a PUT for each
 * operation sends a range of the file to the address it names, and a PATCH marks the screenshot as
 * uploaded. Since the operations carry their own addresses, the replies are put together at run
 * time from the address of a running server. Many tests compare the full list of recorded
 * requests, which shows that a failed step stops the chain before the commit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "publish/asc_client.h"
#include "tests/platform/http/raw_server.h"
#include "tests/publish/fake_store.h"
#include "tests/support/temp_dir.h"

namespace qf {
namespace {

using qf::testing::FakeStore;
using qf::testing::Reply;
using qf::testing::ScopedEnv;
using qf::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* TOKEN = "asc-token-xyz";

class AscScreenshotsTest : public ::testing::Test {
 protected:
  // Comes before base, whose initialiser needs the address of a store that already exists.
  FakeStore store;
  ScopedEnv base{"QUILTFRAME_ASC_BASE_URL", store.url()};
  TempDir dir;
};

TEST_F(AscScreenshotsTest, ScreenshotSetIsFoundByDisplayTypeSkippingNonStringIds) {
  // The first set has another display type, and the second has the right type but a null id. The
  // search must go on past both to s-67.
  store.on("GET", "/v1/appStoreVersionLocalizations/loc/appScreenshotSets", Reply{200, R"({"data":[
               {"id":"s-65","attributes":{"screenshotDisplayType":"APP_IPHONE_65"}},
               {"id":null,"attributes":{"screenshotDisplayType":"APP_IPHONE_67"}},
               {"id":"s-67","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})"});
  auto set = asc_get_or_create_screenshot_set(TOKEN, "loc", "APP_IPHONE_67");
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(*set, "s-67");
  const auto seen = store.seen();
  // A single request means that no set was created beside the one found.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].param("fields[appScreenshotSets]"), "screenshotDisplayType");
  EXPECT_EQ(seen[0].param("limit"), "40");
}

TEST_F(AscScreenshotsTest, ScreenshotSetIsCreatedWhenMissing) {
  store.on("GET", "/v1/appStoreVersionLocalizations/loc/appScreenshotSets",
           Reply{200, R"({"data":[]})"});
  // The lookup above finds nothing, so the id has to come from this answer.
  store.on("POST", "/v1/appScreenshotSets", Reply{201, R"({"data":{"id":"new-set"}})"});
  auto set = asc_get_or_create_screenshot_set(TOKEN, "loc", "APP_IPAD_PRO_3GEN_129");
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(*set, "new-set");
  const auto seen = store.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].body,
            R"({"data":{"attributes":{"screenshotDisplayType":"APP_IPAD_PRO_3GEN_129"},)"
            R"("relationships":{"appStoreVersionLocalization":{"data":{"id":"loc",)"
            R"("type":"appStoreVersionLocalizations"}}},"type":"appScreenshotSets"}})");

  // The lookup still answers with an empty list, so the second call reaches the POST again. Its
  // refusal is quoted in full after the prefix.
  const std::string refused = R"({"errors":[{"code":"STATE_ERROR"}]})";
  store.on("POST", "/v1/appScreenshotSets", Reply{409, refused});
  auto failed = asc_get_or_create_screenshot_set(TOKEN, "loc", "APP_IPHONE_69");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create screenshot set: " + refused);
}

TEST_F(AscScreenshotsTest, DeleteAllDeletesEachListedScreenshotIgnoringFailures) {
  // The numeric id 5 cannot name a screenshot and is skipped, leaving three deletions.
  store.on("GET", "/v1/appScreenshotSets/set/appScreenshots",
           Reply{200, R"({"data":[{"id":"a"},{"id":5},{"id":"b"},{"id":"c"}]})"});
  // This failure must neither stop the deletions of b and c nor turn the result into an error.
  store.on("DELETE", "/v1/appScreenshots/a", Reply{500, "no", "text/plain"});
  // The path is a pattern: one registration answers for both b and c.
  store.on("DELETE", "/v1/appScreenshots/[bc]", Reply{204, ""});
  ASSERT_TRUE(asc_delete_all_screenshots_in_set(TOKEN, "set"));
  EXPECT_THAT(
      store.lines(),
      ElementsAre("GET /v1/appScreenshotSets/set/appScreenshots", "DELETE /v1/appScreenshots/a",
                  "DELETE /v1/appScreenshots/b", "DELETE /v1/appScreenshots/c"));
  const auto seen = store.seen();
  EXPECT_EQ(seen[0].param("fields[appScreenshots]"), "fileName");
  EXPECT_EQ(seen[0].param("limit"), "50");
  EXPECT_EQ(seen[3].header("Authorization"), std::string("Bearer ") + TOKEN);
}

TEST_F(AscScreenshotsTest, DeleteAllOfAnEmptySetSendsNothingElseAndAListFailureFails) {
  store.on("GET", "/v1/appScreenshotSets/set/appScreenshots", Reply{200, R"({"data":[]})"});
  ASSERT_TRUE(asc_delete_all_screenshots_in_set(TOKEN, "set"));
  EXPECT_EQ(store.seen().size(), 1u);

  // A failed deletion is tolerated, but a listing that cannot be decoded is not, since it leaves
  // no ids to work through.
  store.on("GET", "/v1/appScreenshotSets/set/appScreenshots", Reply{500, "<html>", "text/html"});
  auto failed = asc_delete_all_screenshots_in_set(TOKEN, "set");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), HasSubstr("error decoding response body"));
}

// A reservation answer whose upload operations point back at the fake store.
std::string reservation(const FakeStore& store, const std::string& operations) {
  std::string ops = operations;
  // Searches from the start after each replacement, which ends because the address put in does not
  // contain the placeholder. The 6 is the length of "{BASE}".
  for (std::string::size_type at; (at = ops.find("{BASE}")) != std::string::npos;) {
    ops.replace(at, 6, store.url());
  }
  // The id is fixed, so tests that use this helper register their commit under shot-1.
  return R"({"data":{"id":"shot-1","attributes":{"uploadOperations":)" + ops + "}}}";
}

TEST_F(AscScreenshotsTest, UploadReservesSendsEachPartAndCommits) {
  const std::string content = "0123456789ABCDEFGHIJ";  // 20 bytes
  // The quotation mark and spaces in the name check that it is escaped properly in the
  // reservation's JSON.
  const auto file = dir.write("iPhone 6.7\" Display-01.png", content);
  // The two operations split the 20 bytes into 0 to 7 and 8 to 19. The X-Count header has a number
  // as its value and is expected to be left out of the PUT.
  store.on("POST", "/v1/appScreenshots", Reply{201, reservation(store, R"([
             {"method":"PUT","url":"{BASE}/part/1","offset":0,"length":8,
              "requestHeaders":[{"name":"Content-Type","value":"image/png"},
                                {"name":"X-Count","value":3},
                                {"name":"X-Part","value":"one"}]},
             {"method":"PUT","url":"{BASE}/part/2","offset":8,"length":12,"requestHeaders":[]}])")});
  store.on("PUT", "/part/.*", Reply{200, ""});
  store.on("PATCH", "/v1/appScreenshots/shot-1", Reply{200, R"({"data":{}})"});

  auto uploaded = asc_upload_screenshot(TOKEN, "set-9", file);
  ASSERT_TRUE(uploaded) << uploaded.error();

  const auto seen = store.seen();
  // One reservation, two parts and one commit. The checks below index the list by that order, so
  // the count has to be right first.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].line(), "POST /v1/appScreenshots");
  EXPECT_EQ(seen[0].body,
            R"({"data":{"attributes":{"fileName":"iPhone 6.7\" Display-01.png","fileSize":20},)"
            R"("relationships":{"appScreenshotSet":{"data":{"id":"set-9",)"
            R"("type":"appScreenshotSets"}}},"type":"appScreenshots"}})");

  EXPECT_EQ(seen[1].line(), "PUT /part/1");
  // Offset 0 with length 8 is "01234567"; the second part starts at byte 8 and carries the
  // remaining 12.
  EXPECT_EQ(seen[1].body, content.substr(0, 8));
  EXPECT_EQ(seen[1].header("Content-Type"), "image/png");
  EXPECT_EQ(seen[1].header("X-Part"), "one");
  EXPECT_FALSE(seen[1].has_header("X-Count"));
  EXPECT_EQ(seen[2].line(), "PUT /part/2");
  EXPECT_EQ(seen[2].body, content.substr(8));
  // Only the headers the service asked for: no media type of our own.
  EXPECT_FALSE(seen[2].has_header("Content-Type"));
  // The storage addresses never see the API token.
  for (int i : {1, 2}) EXPECT_FALSE(seen[i].has_header("Authorization"));

  EXPECT_EQ(seen[3].line(), "PATCH /v1/appScreenshots/shot-1");
  EXPECT_EQ(seen[3].header("Authorization"), std::string("Bearer ") + TOKEN);
  // The commit names the id from the reservation, and it comes last, after both parts were
  // accepted.
  EXPECT_EQ(seen[3].body,
            R"({"data":{"attributes":{"uploaded":true},"id":"shot-1","type":"appScreenshots"}})");
}

TEST_F(AscScreenshotsTest, UploadWithoutOffsetOrLengthSendsTheWholeFile) {
  const auto file = dir.write("a.png", "whole-file");
  // The operation gives only an address. Only a PUT is registered for it, so the missing method
  // has to default to that, the offset to 0 and the length to the file's 10 bytes.
  store.on("POST", "/v1/appScreenshots", Reply{201, reservation(store, R"([{"url":"{BASE}/p"}])")});
  store.on("PUT", "/p", Reply{200, ""});
  // The commit is accepted on its status, as its body is empty.
  store.on("PATCH", "/v1/appScreenshots/shot-1", Reply{200, ""});
  ASSERT_TRUE(asc_upload_screenshot(TOKEN, "s", file));
  const auto seen = store.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].body, "whole-file");
}

TEST_F(AscScreenshotsTest, UploadFailuresNameTheirStep) {
  const auto file = dir.write("shot.png", "12345");  // 5 bytes
  const std::string refused = R"({"errors":[{"code":"NOT_AUTHORIZED"}]})";
  // Builds the same document as reservation() but keeps the placeholder, because each case below
  // has a server of its own.
  const auto ops = [](const std::string& operations) {
    return R"({"data":{"id":"shot-1","attributes":{"uploadOperations":)" + operations + "}}}";
  };
  struct Case {
    std::string name;
    int status;
    std::string reserve;  // "{BASE}" stands for the fake's address
    std::string expected;
    // The exact requests expected, in order, up to and including the step that fails.
    std::vector<std::string> requests;
  };
  const std::string reserve = "POST /v1/appScreenshots";
  // A missing length means the whole file, not the rest of it: offset 2 with length 5 asks for 7
  // of 5 bytes. The huge offset plus 2 would wrap around to 1 in 64 bits and pass a plain
  // comparison of the sum. Ranges are checked part by part, so the first PUT has already gone out
  // when the second part (3 + 3 = 6) is rejected. With an empty operation list the upload goes
  // straight to the commit.
  const Case cases[] = {
      {"refused reservation",
       401,
       refused,
       "No screenshot ID in reserve response: " + refused,
       {reserve}},
      {"no operations",
       201,
       R"({"data":{"id":"shot-1","attributes":{}}})",
       "No uploadOperations in reserve response",
       {reserve}},
      {"operation without url",
       201,
       ops(R"([{"url":5}])"),
       "Upload operation missing url",
       {reserve}},
      {"one byte too long",
       201,
       ops(R"([{"url":"{BASE}/p","offset":0,"length":6}])"),
       "Chunk out of range: offset=0 length=6 file_size=5",
       {reserve}},
      {"offset without length",
       201,
       ops(R"([{"url":"{BASE}/p","offset":2}])"),
       "Chunk out of range: offset=2 length=5 file_size=5",
       {reserve}},
      {"overflowing offset",
       201,
       ops(R"([{"url":"{BASE}/p","offset":18446744073709551615,"length":2}])"),
       "Chunk out of range: offset=18446744073709551615 length=2 file_size=5",
       {reserve}},
      {"later part out of range",
       201,
       ops(R"([{"url":"{BASE}/p","offset":0,"length":3},{"url":"{BASE}/p","offset":3,"length":3}])"),
       "Chunk out of range: offset=3 length=3 file_size=5",
       {reserve, "PUT /p"}},
      {"header the client refuses",
       201,
       ops(R"([{"url":"{BASE}/p","requestHeaders":[{"name":"X-A\r\nX-B","value":"v"}]}])"),
       "Upload PUT failed: Invalid HTTP header \"X-A\r\nX-B\"",
       {reserve}},
      {"storage refuses the part",
       201,
       ops(R"([{"url":"{BASE}/denied"}])"),
       "Upload PUT returned HTTP 403 Forbidden",
       {reserve, "PUT /denied"}},
      {"commit refused",
       201,
       ops("[]"),
       "Commit failed: state conflict",
       {reserve, "PATCH /v1/appScreenshots/shot-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so its list of requests begins empty. It must be created before
    // the guard below, which takes its address.
    FakeStore api;
    ScopedEnv to_api("QUILTFRAME_ASC_BASE_URL", api.url());
    std::string body = c.reserve;
    // The address is known only now, so the placeholder is replaced here and not in the table.
    for (std::string::size_type at; (at = body.find("{BASE}")) != std::string::npos;) {
      body.replace(at, 6, api.url());
    }
    api.on("POST", "/v1/appScreenshots", Reply{c.status, body});
    api.on("PUT", "/p", Reply{200, ""});
    api.on("PUT", "/denied", Reply{403, "AccessDenied", "text/plain"});
    // Registered for every case, so a commit sent by mistake would be answered and would show up
    // in the recorded list.
    api.on("PATCH", "/v1/appScreenshots/shot-1", Reply{409, "state conflict", "text/plain"});
    auto uploaded = asc_upload_screenshot(TOKEN, "s", file);
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error(), c.expected);
    // The error text alone would not reveal extra requests; this comparison does.
    EXPECT_EQ(api.lines(), c.requests);
  }
}

TEST_F(AscScreenshotsTest, UploadOfAMissingFileFailsBeforeAnyRequest) {
  // The path lies in the temporary directory, but no file was written there.
  auto uploaded = asc_upload_screenshot(TOKEN, "s", dir / "gone.png");
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error(), "Read file: No such file or directory");
  // The file has to be read before the reservation, or a missing file would leave a reserved
  // screenshot that never gets its data.
  EXPECT_TRUE(store.seen().empty());
}

TEST_F(AscScreenshotsTest, UploadOfAPartToADeadAddressIsATransportFailure) {
  const auto file = dir.write("x.png", "abc");
  const std::string dead = "http://127.0.0.1:" + std::to_string(qf::testing::unused_port());
  // The reservation succeeds on the fake, and only the address for the part leads nowhere. That
  // separates a failing storage address from a failing API.
  store.on("POST", "/v1/appScreenshots",
           Reply{201, R"({"data":{"id":"shot-1","attributes":{"uploadOperations":[{"url":")" +
                          dead + R"(/p"}]}}})"});
  auto uploaded = asc_upload_screenshot(TOKEN, "s", file);
  ASSERT_FALSE(uploaded);
  EXPECT_THAT(uploaded.error(), ::testing::StartsWith("Upload PUT failed: "));
  // The reason depends on the system, so the test asks only that some text follows the prefix.
  EXPECT_GT(uploaded.error().size(), std::string("Upload PUT failed: ").size());
}

// The storage behind the upload addresses may have signed exactly the headers it named: the part
// carries those and what HTTP itself needs, nothing the HTTP library would add on its own.
TEST_F(AscScreenshotsTest, APartCarriesOnlyTheHeadersOfItsOperation) {
  // Records request heads as raw text, so a header that nobody asked for makes the comparison
  // fail. It stands apart from the fake store, which still answers the reservation and the commit.
  qf::testing::HeadRecorder storage;
  const auto file = dir.write("x.png", "0123456789");
  // The operation names Content-Length itself, with a value that matches the 10 bytes of the file.
  store.on("POST", "/v1/appScreenshots",
           Reply{201, R"({"data":{"id":"shot-1","attributes":{)"
                      R"("uploadOperations":[{"url":")" +
                          storage.url("/bucket/x?sig=abc") +
                          R"(","requestHeaders":[)"
                          R"({"name":"Content-Type","value":"image/png"},)"
                          R"({"name":"Content-Length","value":"10"}]}]}}})"});
  store.on("PATCH", "/v1/appScreenshots/shot-1", Reply{200, "{}"});
  auto uploaded = asc_upload_screenshot(TOKEN, "s", file);
  ASSERT_TRUE(uploaded) << uploaded.error();
  // The whole head is compared, including the order of the headers. Host is the only one added,
  // Content-Length appears once although the operation named it too, and the query string arrives
  // unchanged.
  EXPECT_THAT(storage.heads(), ElementsAre("PUT /bucket/x?sig=abc HTTP/1.1\r\n"
                                           "Host: 127.0.0.1:" +
                                           std::to_string(storage.port()) +
                                           "\r\n"
                                           "Content-Type: image/png\r\n"
                                           "Content-Length: 10\r\n"));
}

TEST_F(AscScreenshotsTest, APartThatIsNeverAnsweredFailsAsItsPut) {
  // The expected message names 300 ms, so these limits have to be in force before the upload
  // starts.
  qf::testing::ShortTimeLimits limits;
  // Takes the PUT but gives no answer, so the wait ends only through the time limit.
  qf::testing::SilentServer storage;
  const auto file = dir.write("x.png", "abc");
  store.on("POST", "/v1/appScreenshots",
           Reply{201, R"({"data":{"id":"shot-1","attributes":{"uploadOperations":[{"url":")" +
                          storage.url("/p") + R"("}]}}})"});
  auto uploaded = asc_upload_screenshot(TOKEN, "s", file);
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error(), "Upload PUT failed: Request timed out after 300 ms without data");
  EXPECT_THAT(store.lines(), ElementsAre("POST /v1/appScreenshots"));  // no commit
}

TEST_F(AscScreenshotsTest, AFileNameThatIsNotUtf8IsReservedAsScreenshotPng) {
  // The bytes FF and FE never occur in valid UTF-8, so this name cannot go into a JSON string as
  // it is. The test needs a file system that accepts such names.
  const auto file = dir.write("bad-\xff\xfe.png", "png");
  // Without operations no part is sent, and the commit follows the reservation directly.
  store.on("POST", "/v1/appScreenshots", Reply{201, reservation(store, "[]")});
  store.on("PATCH", "/v1/appScreenshots/shot-1", Reply{200, ""});
  ASSERT_TRUE(asc_upload_screenshot(TOKEN, "s", file));
  // Only the name is replaced: the size is still that of the real file, 3 bytes.
  EXPECT_THAT(store.seen()[0].body, HasSubstr(R"("fileName":"screenshot.png","fileSize":3)"));
}

}  // namespace
}  // namespace qf
