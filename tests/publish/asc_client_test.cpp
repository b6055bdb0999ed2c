/*
 * Runs the App Store Connect calls for apps, versions and localizations against a local fake HTTP
 * service and checks what they return and what they send. The fixture tests register replies by
 * method and path, make the call, then compare the result or error text with the expectation and
 * often inspect the requests that the fake recorded. The client finds the fake through
 * QUILTFRAME_ASC_BASE_URL, so that variable has to be set before a call is made. Replies mix
 * status codes with odd documents, because several calls judge a failure by its status and others
 * by the body alone.
 */
#include "publish/asc_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/publish/fake_store.h"

namespace qf {
namespace {

using qf::testing::FakeStore;
using qf::testing::Reply;
using qf::testing::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A distinctive value, so that a search for it in an error text shows whether the token leaked
// into the message.
constexpr const char* TOKEN = "tok-secret-123";

class AscClientTest : public ::testing::Test {
 protected:
  // Must stay declared before base: members are initialised in declaration order, and base's
  // initialiser calls store.url(). Destruction runs the other way, so the variable's guard goes
  // before the server it names.
  FakeStore store;
  ScopedEnv base{"QUILTFRAME_ASC_BASE_URL", store.url()};
};

TEST_F(AscClientTest, FindAppAsksByBundleIdWithTheBearerToken) {
  // Two apps in the answer show that the first one is taken.
  store.on("GET", "/v1/apps", Reply{200, R"({"data":[{"id":"app-1"},{"id":"app-2"}]})"});
  auto app = asc_find_app(TOKEN, "com.example.app");
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(*app, "app-1");
  const auto seen = store.seen();
  // An ASSERT, because indexing an empty list on the next lines would be undefined behaviour.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line(), "GET /v1/apps");
  EXPECT_EQ(seen[0].param("filter[bundleId]"), "com.example.app");
  EXPECT_EQ(seen[0].param("fields[apps]"), "bundleId");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + TOKEN);
}

TEST_F(AscClientTest, FindAppFailsWhenNoFirstAppHasAStringId) {
  // Every reply has status 200, so only the body decides. In the second case the first id is the
  // number 7; the string id after it must not be used instead. An errors document under a 200 also
  // ends as an unknown app.
  const Reply cases[] = {
      {200, R"({"data":[]})"},
      {200, R"({"data":[{"id":7},{"id":"later"}]})"},
      {200, R"({"errors":[{"status":"401","code":"NOT_AUTHORIZED"}]})"},
  };
  for (const auto& reply : cases) {
    SCOPED_TRACE(reply.body);
    store.on("GET", "/v1/apps", reply);
    auto app = asc_find_app(TOKEN, "com.nope");
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), "App with bundle ID 'com.nope' not found in App Store Connect");
  }
}

// A refused token or a failing service is reported as what it is, never as an unknown app.
TEST_F(AscClientTest, FindAppReportsAnHttpFailureWithTheServicesExplanation) {
  struct Case {
    Reply reply;
    std::string message;
  };
  // Title and detail are joined by a space, and several errors by "; ". The code appears only when
  // an error has neither title nor detail, and a detail equal to its title ("Down.") is shown
  // once. Without an errors list the raw body is quoted, as in the 500 case. The 4xx cases read
  // "refused the request", the 5xx cases "could not answer the request".
  const Case cases[] = {
      {{401, R"({"errors":[{"status":"401","code":"NOT_AUTHORIZED","title":"Authentication )"
             R"(credentials are missing or invalid.","detail":"Provide a properly configured )"
             R"(and signed bearer token."}]})"},
       "App Store Connect refused the request (401 Unauthorized): Authentication credentials are "
       "missing or invalid. Provide a properly configured and signed bearer token."},
      {{403, R"({"errors":[{"code":"FORBIDDEN_ERROR","detail":"No access."},)"
             R"({"code":"SECOND","title":"More."}]})"},
       "App Store Connect refused the request (403 Forbidden): No access.; More."},
      {{403, R"({"errors":[{"code":"FORBIDDEN_ERROR"}]})"},
       "App Store Connect refused the request (403 Forbidden): FORBIDDEN_ERROR"},
      {{503, R"({"errors":[{"title":"Down.","detail":"Down."}]})"},
       "App Store Connect could not answer the request (503 Service Unavailable): Down."},
      {{500, R"({"data":[{"id":"a"}]})"},
       R"(App Store Connect could not answer the request (500 Internal Server Error): {"data":[{"id":"a"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body);
    // The loop relies on a repeated registration for the same method and path taking over from the
    // previous one.
    store.on("GET", "/v1/apps", c.reply);
    auto app = asc_find_app(TOKEN, "com.x");
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), c.message);
    EXPECT_THAT(app.error(), ::testing::Not(HasSubstr(TOKEN)));
  }
}

TEST_F(AscClientTest, BundleIdCannotAddQueryParameters) {
  store.on("GET", "/v1/apps", Reply{200, R"({"data":[{"id":"a"}]})"});
  // Unescaped, the "&" would start a second parameter and the "#" would cut off the rest as a
  // fragment.
  ASSERT_TRUE(asc_find_app(TOKEN, "com.x&limit=1#frag"));
  const auto seen = store.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The fake hands back the decoded value, so equality with the input proves that the escaping
  // round-trips.
  EXPECT_EQ(seen[0].param("filter[bundleId]"), "com.x&limit=1#frag");
  EXPECT_EQ(seen[0].query.count("limit"), 0u);
}

TEST_F(AscClientTest, TransportAndDecodingFailuresCarryTheClientsDescription) {
  // The body is HTML, so it cannot be decoded as JSON. Only the start of the message is compared,
  // since its tail is the decoder's own wording.
  store.on("GET", "/v1/apps", Reply{502, "<html>Bad gateway</html>", "text/html"});
  auto app = asc_find_app(TOKEN, "com.x");
  ASSERT_FALSE(app);
  EXPECT_THAT(app.error(), StartsWith("HTTP 502 Bad Gateway: error decoding response body: "));

  // Overrides the fixture's address for the rest of the test with a port where nothing should be
  // listening. The wording of a failed connection varies, so the checks below ask only for some
  // text without the token in it.
  ScopedEnv dead("QUILTFRAME_ASC_BASE_URL",
                 "http://127.0.0.1:" + std::to_string(qf::testing::unused_port()));
  auto refused = asc_find_app(TOKEN, "com.x");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_THAT(refused.error(), ::testing::Not(HasSubstr(TOKEN)));
}

TEST_F(AscClientTest, FetchAnyVersionPrefersTheFirstEditableThenTheNewest) {
  struct Case {
    std::string name;
    std::string body;
    // Empty means the call succeeded but found no version, which differs from a failed call.
    std::optional<std::string> expected;
  };
  // In the first case v1 and v2 are passed over, and v3 beats v5 by position although both are
  // editable. With nothing editable the first entry wins, which is the newest because the request
  // sorts by descending creation date. In the exact comparison case the lower-case state of x1
  // does not count, so x2 is chosen.
  const Case cases[] = {
      {"first editable in list order wins",
       R"({"data":[{"id":"v1","attributes":{"appStoreState":"READY_FOR_SALE"}},
                   {"id":"v2","attributes":{"appStoreState":"REMOVED_FROM_SALE"}},
                   {"id":"v3","attributes":{"appStoreState":"READY_FOR_REVIEW"}},
                   {"id":"v4","attributes":{"appStoreState":"READY_FOR_SALE"}},
                   {"id":"v5","attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION"}}]})",
       "v3"},
      {"none editable: the newest",
       R"({"data":[{"id":"n1","attributes":{"appStoreState":"READY_FOR_SALE"}},
                   {"id":"n2","attributes":{"appStoreState":"REPLACED_WITH_NEW_VERSION"}}]})",
       "n1"},
      {"editable without a string id is passed over",
       R"({"data":[{"id":1,"attributes":{"appStoreState":"IN_REVIEW"}},
                   {"id":"e2","attributes":{"appStoreState":"REJECTED"}}]})",
       "e2"},
      {"state compared exactly",
       R"({"data":[{"id":"x1","attributes":{"appStoreState":"ready_for_review"}},
                   {"id":"x2","attributes":{"appStoreState":"IN_REVIEW"}}]})",
       "x2"},
      {"empty list", R"({"data":[]})", std::nullopt},
      {"error document", R"({"errors":[{"code":"NOT_AUTHORIZED"}]})", std::nullopt},
      {"newest without string id", R"({"data":[{"id":null}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.on("GET", "/v1/apps/app-9/appStoreVersions", Reply{200, c.body});
    auto version = asc_fetch_any_version(TOKEN, "app-9");
    // This must hold for the error document too: with status 200 it yields an empty result and not
    // an error.
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, c.expected);
  }
  // The fake keeps the requests of all cases. Looking at the first is enough, as the query does
  // not depend on the reply.
  const auto seen = store.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].param("sort"), "-createdDate");
  EXPECT_EQ(seen[0].param("limit"), "20");
}

TEST_F(AscClientTest, FindOrCreateReturnsAnExistingVersionWithoutCreating) {
  store.on(
      "GET", "/v1/apps/a/appStoreVersions",
      Reply{200, R"({"data":[{"id":"old","attributes":{"appStoreState":"READY_FOR_SALE"}}]})"});
  // The version found is returned although it is READY_FOR_SALE and "2.0" was asked for: the
  // requested number matters only when a version has to be created.
  auto version = asc_find_or_create_version(TOKEN, "a", "2.0");
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, "old");
  // The exact list of requests proves that no POST followed the lookup.
  EXPECT_THAT(store.lines(), ElementsAre("GET /v1/apps/a/appStoreVersions"));
}

TEST_F(AscClientTest, FindOrCreateCreatesVersionOneByDefault) {
  // An empty list is what leads the call on to the POST.
  store.on("GET", "/v1/apps/a/appStoreVersions", Reply{200, R"({"data":[]})"});
  store.on("POST", "/v1/appStoreVersions", Reply{201, R"({"data":{"id":"new-v"}})"});
  auto version = asc_find_or_create_version(TOKEN, "a", "");
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, "new-v");
  const auto seen = store.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].line(), "POST /v1/appStoreVersions");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].header("Authorization"), std::string("Bearer ") + TOKEN);
  // The body is compared byte for byte, so the test also fixes the alphabetical order of the keys
  // and the absence of spaces.
  EXPECT_EQ(
      seen[1].body,
      R"({"data":{"attributes":{"platform":"IOS","versionString":"1.0"},)"
      R"("relationships":{"app":{"data":{"id":"a","type":"apps"}}},"type":"appStoreVersions"}})");
}

TEST_F(AscClientTest, FindOrCreateRetriesTheLookupOnlyForDuplicateOrInvalidCodes) {
  // The numeric code stands first to show that it is skipped and does not end the search for a
  // matching one.
  const std::string refused_invalid =
      R"({"errors":[{"code":7},{"code":"ENTITY_ERROR.ATTRIBUTE.INVALID.DUPLICATE_X"}]})";
  // The 409 status alone must not cause a retry; without a string code there is nothing to match.
  const std::string refused_other = R"({"errors":[{"status":"409"},{"code":42}]})";

  // INVALID inside a longer code: one more GET, whose answer is now there.
  int gets = 0;
  // The handler holds gets by reference and changes its answer with each call: an empty list
  // first, then the version "appeared". That entry has no state, so it is accepted as the newest
  // and not as an editable one.
  store.on("GET", "/v1/apps/a/appStoreVersions", [&](const httplib::Request&) {
    return ++gets == 1 ? Reply{200, R"({"data":[]})"}
                       : Reply{200, R"({"data":[{"id":"appeared","attributes":{}}]})"};
  });
  store.on("POST", "/v1/appStoreVersions", Reply{409, refused_invalid});
  auto version = asc_find_or_create_version(TOKEN, "a", "3.1");
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, "appeared");
  EXPECT_THAT(store.lines(),
              ElementsAre("GET /v1/apps/a/appStoreVersions", "POST /v1/appStoreVersions",
                          "GET /v1/apps/a/appStoreVersions"));
  EXPECT_THAT(store.seen()[1].body, HasSubstr(R"("versionString":"3.1")"));

  // Codes that are not strings: no retry, the POST's document in the message.
  FakeStore other;
  ScopedEnv to_other("QUILTFRAME_ASC_BASE_URL", other.url());
  other.on("GET", "/v1/apps/a/appStoreVersions", Reply{200, R"({"data":[]})"});
  other.on("POST", "/v1/appStoreVersions", Reply{409, refused_other});
  auto failed = asc_find_or_create_version(TOKEN, "a", "3.1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to find or create version: " + refused_other);
  EXPECT_EQ(other.seen().size(), 2u);
}

TEST_F(AscClientTest, FindOrCreateFailsWhenTheRetryStillFindsNothing) {
  store.on("GET", "/v1/apps/a/appStoreVersions", Reply{200, R"({"data":[]})"});
  const std::string refused = R"({"errors":[{"code":"DUPLICATE"}]})";
  store.on("POST", "/v1/appStoreVersions", Reply{409, refused});
  auto version = asc_find_or_create_version(TOKEN, "a", "1.2");
  ASSERT_FALSE(version);
  // The message quotes the answer to the POST, although the last request was the second lookup.
  EXPECT_EQ(version.error(), "Failed to find or create version: " + refused);
  // Lookup, creation and one more lookup; after that the call gives up without a second POST.
  EXPECT_EQ(store.seen().size(), 3u);
}

TEST_F(AscClientTest, ListLocalizationsMapsLocaleToIdLaterWinning) {
  // Five entries give two: l3 replaces l1 for en-US, the numeric id 4 is dropped, and l5 is
  // dropped for want of a locale.
  store.on("GET", "/v1/appStoreVersions/v1/appStoreVersionLocalizations",
           Reply{200, R"({"data":[{"id":"l1","attributes":{"locale":"en-US"}},
                                  {"id":"l2","attributes":{"locale":"de-DE"}},
                                  {"id":"l3","attributes":{"locale":"en-US"}},
                                  {"id":4,"attributes":{"locale":"fr-FR"}},
                                  {"id":"l5","attributes":{}}]})"});
  auto map = asc_list_localizations(TOKEN, "v1");
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(*map, (AscLocalizationMap{{"en-US", "l3"}, {"de-DE", "l2"}}));
  const auto seen = store.seen();
  EXPECT_EQ(seen[0].param("fields[appStoreVersionLocalizations]"), "locale");
  EXPECT_EQ(seen[0].param("limit"), "50");

  // A refusal with a JSON document counts here as an empty listing, unlike in asc_find_app, which
  // turns a 403 into an error.
  store.on("GET", "/v1/appStoreVersions/v1/appStoreVersionLocalizations",
           Reply{403, R"({"errors":[{"code":"FORBIDDEN"}]})"});
  auto empty = asc_list_localizations(TOKEN, "v1");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(AscClientTest, SetLocalizationNameSendsThePatchAndJudgesByStatus) {
  // The empty plain text body would fail to decode as JSON, so success has to come from the
  // status.
  store.on("PATCH", "/v1/appStoreVersionLocalizations/loc-1", Reply{200, "", "text/plain"});
  ASSERT_TRUE(asc_set_localization_name(TOKEN, "loc-1", "My \"App\""));
  const auto seen = store.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"data":{"attributes":{"name":"My \"App\""},"id":"loc-1",)"
                          R"("type":"appStoreVersionLocalizations"}})");

  // A JSON refusal is returned as the error text unchanged, with no prefix. A failure body that is
  // not JSON, as in the last part, gives the decoding error instead.
  const std::string conflict = R"({"errors":[{"code":"ENTITY_ERROR","status":"409"}]})";
  store.on("PATCH", "/v1/appStoreVersionLocalizations/loc-1", Reply{409, conflict});
  auto refused = asc_set_localization_name(TOKEN, "loc-1", "N");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), conflict);

  store.on("PATCH", "/v1/appStoreVersionLocalizations/loc-1", Reply{500, "oops", "text/plain"});
  auto broken = asc_set_localization_name(TOKEN, "loc-1", "N");
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error(),
              StartsWith("HTTP 500 Internal Server Error: error decoding response body: "));
}

TEST(AscErrorCodes, KeepsStringCodesInOrder) {
  // Numbers, null, a missing code and an element that is no object at all are passed over without
  // ending the walk.
  const auto errors = nlohmann::json::parse(
      R"([{"code":"A"},{"code":1},{"title":"x"},{"code":"B"},"junk",{"code":null}])");
  EXPECT_THAT(asc_error_codes(errors), ElementsAre("A", "B"));
  // A value that is not an array gives an empty list and does not throw.
  EXPECT_TRUE(asc_error_codes(nlohmann::json::object()).empty());
}

}  // namespace
}  // namespace qf
