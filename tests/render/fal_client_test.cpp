/*
 * Checks the client that asks an image service for a device frame and downloads the result. Prompt
 * and request body are compared as exact text. The other tests run real HTTP calls against small
 * servers on the local machine: an environment variable points the painting call at them, while a
 * download gets its address directly. Between them they fix which answers are accepted, what each
 * failure is called and which time limit applies where. The error prefix tells at which stage a
 * call failed, so the tests compare messages and not just success.
 */
#include "render/fal_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "tests/platform/http/loopback_server.h"
#include "tests/platform/http/raw_server.h"

namespace qf {
namespace {

using qf::testing::LoopbackServer;

constexpr char KEY[] = "fal-secret-key-123";

std::size_t code_points(const std::string& utf8) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; counting all the others counts characters,
  // provided the text is valid.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(FalPrompt, TemplateIsExact) {
  const std::string prompt = build_prompt("THEME", "STYLE", 1, 1);
  EXPECT_EQ(
      prompt,
      "Generate a beautiful app store screenshot presentation frame. Show a STYLE device in a "
      "front-facing view, centered in the image. The device screen area must be filled with "
      "a perfectly uniform solid grey color exactly #808080 with absolutely no texture, "
      "gradient, reflections, or content inside it \xE2\x80\x94 just a flat solid grey "
      "rectangle with crisp sharp edges. The background around the device should be themed "
      "in the style of: THEME. Make the background beautiful, decorative, and eye-catching. "
      "The device frame/bezel should look realistic and premium. High quality, "
      "photorealistic, app store marketing material.");
  // 604 characters with its three "{}" slots; the dash is three bytes.
  const std::string empty = build_prompt("", "", 1, 1);
  // The three slots of two characters each are gone from the built prompt, so 598 + 6 = 604. The
  // dash takes two bytes more than one character, which turns 598 characters into 600 bytes.
  EXPECT_EQ(code_points(empty) + 6, 604u);
  EXPECT_EQ(empty.size(), 600u);
}

TEST(FalPrompt, SuffixOnlyForSets) {
  const std::string tail =
      " in a set. ALL frames MUST share the exact same visual theme: same background style, same "
      "color palette, same decorative elements, same lighting and mood.";
  EXPECT_TRUE(build_prompt("t", "s", 1, 1).ends_with("marketing material."));
  // A total of 0 is treated like a single image, with no suffix.
  EXPECT_TRUE(build_prompt("t", "s", 1, 0).ends_with("marketing material."));
  EXPECT_TRUE(
      build_prompt("t", "s", 1, 2).ends_with("marketing material. This is frame 1 of 2" + tail));
  EXPECT_TRUE(build_prompt("t", "s", 2, 3).ends_with("material. This is frame 2 of 3" + tail));
}

TEST(FalPrompt, ThemeAndStyleGoInAsTyped) {
  // Braces inside the style must not be taken for another slot, and spaces, quotes and line breaks
  // are kept. That is why three spaces follow "style of:", one from the template and two from the
  // theme.
  const std::string prompt = build_prompt("  \"Sunset\"\nbeach  ", "phone {x}", 1, 1);
  EXPECT_NE(prompt.find("Show a phone {x} device"), std::string::npos);
  EXPECT_NE(prompt.find("style of:   \"Sunset\"\nbeach  . Make"), std::string::npos);
}

TEST(FalRequest, BodyIsCompactAndOrdered) {
  // Just the prompt and size are given, so this also fixes the defaults for steps, guidance, image
  // count and format. It is a text comparison, so key order and the absence of spaces count too.
  EXPECT_EQ(
      fal_request_json({.prompt = "a \"b\"\nc", .image_size = {1290, 2796}}),
      R"({"prompt":"a \"b\"\nc","image_size":{"width":1290,"height":2796},)"
      R"("num_inference_steps":28,"guidance_scale":3.5,"num_images":1,"output_format":"png"})");
}

// Points the client at a fake service for one test.
class FalService : public ::testing::Test {
 protected:
  // The environment belongs to the whole process: clearing it before and after each test keeps one
  // test's server address, or one set outside, from reaching another test.
  void SetUp() override { unsetenv("QUILTFRAME_FAL_BASE_URL"); }
  void TearDown() override { unsetenv("QUILTFRAME_FAL_BASE_URL"); }
  void use(const std::string& base) { setenv("QUILTFRAME_FAL_BASE_URL", base.c_str(), 1); }
};

TEST_F(FalService, BaseAddressIsConfiguration) {
  EXPECT_EQ(fal_base_url(), "https://fal.run");
  use("http://127.0.0.1:9/");
  // The closing slash is dropped, so that adding a path that starts with one does not double it.
  EXPECT_EQ(fal_base_url(), "http://127.0.0.1:9");
}

TEST_F(FalService, SendsTheRequestAndTakesTheFirstUrl) {
  LoopbackServer<> server([](httplib::Server& s, LoopbackServer<>& self) {
    s.Post("/fal-ai/flux/dev", [&self](const httplib::Request& req, httplib::Response& res) {
      self.remember(req);
      // Carries fields the client has no use for, and a second image; the extras must be ignored
      // and the first URL returned.
      res.set_content(R"({"images":[{"url":"https://cdn/one.png","width":1290,"content_type":)"
                      R"("image/png"},{"url":"https://cdn/two.png"}],"seed":42,)"
                      R"("timings":{"inference":1.5},"has_nsfw_concepts":[false]})",
                      "application/json");
    });
  });
  use(server.url(""));
  const std::string prompt = build_prompt("neon \"city\"", "modern smartphone", 2, 3);
  auto url = call_fal_text_to_image(KEY, prompt, 1290, 2796, 35);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, "https://cdn/one.png");

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Key ") + KEY);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // The expected body comes from the same function the client may use, so the two searches below
  // check the escaped quotes and the step count against fixed text.
  EXPECT_EQ(
      seen[0].body,
      fal_request_json({.prompt = prompt, .image_size = {1290, 2796}, .num_inference_steps = 35}));
  EXPECT_NE(seen[0].body.find(R"(neon \"city\")"), std::string::npos);
  EXPECT_NE(seen[0].body.find(R"("num_inference_steps":35,)"), std::string::npos);
}

TEST_F(FalService, AnswersAndTheirMessages) {
  struct Case {
    int status;
    std::string body;
    std::string expected;  // the URL, or the message
    bool ok;
  };
  // White space after the JSON is fine, and so is 201. Repeated keys are tolerated inside values
  // the client ignores, such as "timings", but not at the top level, even for an unknown key like
  // "seed", nor for an image's "url". Every image is checked: a second one without a URL fails the
  // call although the first would do. With an error status the body is not parsed but quoted in
  // the message as it came.
  const std::vector<Case> cases = {
      {200, "{\"images\":[{\"url\":\"u1\"}]} \r\n\t", "u1", true},
      {201, R"({"images":[{"url":"u2"}],"extra":{"url":1}})", "u2", true},
      {200, R"({"timings":{"a":1,"a":2},"images":[{"url":"u3","size":[{"w":1,"w":2}]}]})", "u3",
       true},
      {200, R"({"seed":1,"images":[{"url":"u"}],"seed":2})",
       "Failed to parse response: duplicate key \"seed\"", false},
      {200, R"({"images":[]})", "No images in response", false},
      {200, R"({"images":[{"url":"a"},{"content_type":"image/png"}]})",
       "Failed to parse response: missing field `url`", false},
      {200, R"({"seed":1})", "Failed to parse response: missing field `images`", false},
      {200, R"({"images":[],"images":[{"url":"x"}]})",
       "Failed to parse response: duplicate key \"images\"", false},
      {200, R"({"images":[{"url":"a","url":"b"}]})",
       "Failed to parse response: duplicate key \"url\"", false},
      {200, R"([{"url":"a"}])",
       "Failed to parse response: invalid type: sequence, expected struct FalResponse", false},
      {200, R"({"images":["a"]})",
       "Failed to parse response: invalid type: string, expected struct FalImage", false},
      {200, R"({"images":[{"url":7}]})",
       "Failed to parse response: invalid type: number, expected a string", false},
      {401, R"({"detail":"Invalid API key"})",
       R"(API returned 401 Unauthorized: {"detail":"Invalid API key"})", false},
      {500, "", "API returned 500 Internal Server Error: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A new server for each case; it is gone before the loop moves on, so the handler's reference
    // to c stays valid.
    LoopbackServer<> server([&c](httplib::Server& s, LoopbackServer<>&) {
      s.Post("/fal-ai/flux/dev", [&c](const httplib::Request&, httplib::Response& res) {
        res.status = c.status;
        res.set_content(c.body, "application/json");
      });
    });
    use(server.url(""));
    auto url = call_fal_text_to_image(KEY, "p", 1290, 2796, 28);
    ASSERT_EQ(url.has_value(), c.ok) << (url ? *url : url.error());
    EXPECT_EQ(c.ok ? *url : url.error(), c.expected);
  }

  // Text after the JSON, JSON that breaks off, and no JSON at all. The rest of the message is the
  // parser's own wording, so only its beginning is compared.
  for (const std::string body : {"{\"images\":[]} x", "{\"images\":", "not json"}) {
    SCOPED_TRACE(body);
    LoopbackServer<> server([&body](httplib::Server& s, LoopbackServer<>&) {
      s.Post("/fal-ai/flux/dev", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
      });
    });
    use(server.url(""));
    auto url = call_fal_text_to_image(KEY, "p", 1290, 2796, 28);
    ASSERT_FALSE(url);
    EXPECT_TRUE(url.error().starts_with("Failed to parse response: parse error")) << url.error();
  }
}

// Promises 1000 bytes and hangs up after a few.
void broken_body(httplib::Response& res, int status) {
  res.status = status;
  res.set_content_provider(1000, "application/json",
                           [](std::size_t, std::size_t, httplib::DataSink& sink) {
                             sink.write("{\"images", 8);
                             // Returning false makes httplib drop the connection after 8 of the
                             // 1000 announced bytes, so the client sees a transfer that ended too
                             // early.
                             return false;
                           });
}

TEST_F(FalService, TransportFailures) {
  // Nothing listens on this port, so the connection itself is refused.
  use("http://127.0.0.1:" + std::to_string(qf::testing::unused_port()));
  auto refused = call_fal_text_to_image(KEY, "p", 1290, 2796, 28);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("HTTP request failed: Failed to connect to 127.0.0.1"))
      << refused.error();

  // The first answer breaks off under a success status, the second under an error status.
  std::atomic<int> calls = 0;
  // Handlers run on the server's threads, hence the atomic counter. The test relies on one request
  // per call: a repeated request would shift which status the second call receives.
  LoopbackServer<> server([&calls](httplib::Server& s, LoopbackServer<>&) {
    s.Post("/fal-ai/flux/dev", [&calls](const httplib::Request&, httplib::Response& res) {
      broken_body(res, calls++ == 0 ? 200 : 503);
    });
  });
  use(server.url(""));
  auto broken = call_fal_text_to_image(KEY, "p", 1290, 2796, 28);
  ASSERT_FALSE(broken);
  // Under a success status a broken body counts as an unreadable answer. Under an error status the
  // status is reported anyway, with nothing after the colon.
  EXPECT_TRUE(broken.error().starts_with("Failed to parse response: transfer closed"))
      << broken.error();
  auto unreadable = call_fal_text_to_image(KEY, "p", 1290, 2796, 28);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "API returned 503 Service Unavailable: ");
}

// The painting may rightly keep the service silent for longer than the stall limit; only the
// limit on the whole exchange ends it. A download has the stall limit.
TEST_F(FalService, ASilentServiceTimesOutUnderItsLimit) {
  qf::testing::ShortTimeLimits limits;
  qf::testing::SilentServer silent;
  // Sends complete headers and 4 of the 50 promised bytes, then goes quiet.
  qf::testing::SilentServer half("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n\x89PNG");
  use(silent.url(""));
  auto painted = call_fal_text_to_image(KEY, "p", 1290, 2796, 28);
  ASSERT_FALSE(painted);
  // 700 ms is the limit on the whole exchange. Had the 300 ms stall limit applied here too, it
  // would have ended the call first.
  EXPECT_EQ(painted.error(), "HTTP request failed: Request timed out after 700 ms");

  auto unanswered = download_image(silent.url("/frame.png"));
  ASSERT_FALSE(unanswered);
  // Silence before the headers is a failed download; silence after them, as in the next call, is a
  // failed read. Both run into the same stall limit.
  EXPECT_EQ(unanswered.error(), "Download failed: Request timed out after 300 ms without data");
  auto broken_off = download_image(half.url("/frame.png"));
  ASSERT_FALSE(broken_off);
  EXPECT_EQ(broken_off.error(), "Read bytes failed: Request timed out after 300 ms without data");
}

TEST_F(FalService, KeyStaysOutOfMessages) {
  use("http://127.0.0.1:" + std::to_string(qf::testing::unused_port()));
  // The second key contains a line break and begins with the first, so one search covers both.
  // However the call fails, its message must not quote the key.
  for (const std::string& key : {std::string(KEY), std::string(KEY) + "\r\nX-Evil: 1"}) {
    auto url = call_fal_text_to_image(key, "p", 1290, 2796, 28);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().find(KEY), std::string::npos) << url.error();
  }
}

TEST(FalDownload, TakesWhateverBodyComes) {
  // The explicit length is needed because the zero bytes inside would otherwise end the string: 8
  // bytes of signature, 4 of chunk length and 4 of chunk name make 16.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  LoopbackServer<> server([&png](httplib::Server& s, LoopbackServer<>&) {
    s.Get("/frame.png", [&png](const httplib::Request&, httplib::Response& res) {
      res.set_content(png, "image/png");
    });
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html><body>Not Found</body></html>", "text/html");
    });
    s.Get("/broken",
          [](const httplib::Request&, httplib::Response& res) { broken_body(res, 200); });
  });
  auto frame = download_image(server.url("/frame.png"));
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(std::string(frame->begin(), frame->end()), png);

  auto page = download_image(server.url("/gone"));
  // A 404 still counts as a successful download and its page is returned like an image. Telling
  // the two apart is left to whoever decodes the bytes.
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(std::string(page->begin(), page->end()), "<html><body>Not Found</body></html>");

  auto broken = download_image(server.url("/broken"));
  ASSERT_FALSE(broken);
  // The headers arrived, so this is reported as a failed read rather than a failed download.
  EXPECT_TRUE(broken.error().starts_with("Read bytes failed: transfer closed")) << broken.error();

  auto refused =
      download_image("http://127.0.0.1:" + std::to_string(qf::testing::unused_port()) + "/x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Download failed: Failed to connect")) << refused.error();

  // A file address is turned down because of its protocol, so a local file cannot be fetched
  // through this function.
  auto local = download_image("file:///etc/hostname");
  ASSERT_FALSE(local);
  EXPECT_TRUE(local.error().starts_with("Download failed: Protocol \"file\"")) << local.error();
}

}  // namespace
}  // namespace qf
