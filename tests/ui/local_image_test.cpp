/*
 * Tests how a page address turns into a file path, a content type and an answer, first through the
 * separate functions and then through the real handler over a temporary folder. The handler
 * answers later, by way of the GLib main context, so the tests turn that loop themselves until the
 * answer is there or a time limit has passed. A successful answer carries its body as a stream
 * with a known length. drained() reads that stream into the plain body, which lets whole answers
 * be compared.
 */
#include "ui/local_image.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "model/local_image_url.h"

namespace qf {
namespace {

// The query is cut off before the percent codes are decoded, which is why an encoded question mark
// survives as part of the name. An address of the wrong shape, or one that decodes to invalid
// UTF-8, gives the empty path.
TEST(LocalImagePath, DecodesTheAddressExactly) {
  const std::pair<std::string, std::string> cases[] = {
      {"quiltframe://app/localimg/%2Ftmp%2Fshot%201.png", "/tmp/shot 1.png"},
      {"quiltframe://app/localimg/%2ftmp%2fshot%201.png", "/tmp/shot 1.png"},  // lower-case hex
      {"/localimg/%2Ftmp%2Fshot%201.png", "/tmp/shot 1.png"},                  // a bare path
      {"quiltframe://app/localimg/%2Fa%2Bb+c.png", "/a+b+c.png"},              // "+" stays
      {"quiltframe://app/localimg/100%25%2Fx%zz%4", "100%/x%zz%4"},            // stray "%" stays
      {"quiltframe://app/localimg/%2Fq.png?v=2", "/q.png"},                    // query cut
      {"quiltframe://app/localimg/%2Fa%3Fb.png", "/a?b.png"},                  // encoded "?" kept
      {"quiltframe://app/localimg/%2Fcaf%C3%A9%23.png", "/caf\xC3\xA9#.png"},
      {"quiltframe://app/localimg/relative.png", "relative.png"},
      {"quiltframe://app/localimg/%2Fbad%FF.png", ""},  // not UTF-8
      {"quiltframe://app/localimg/", ""},
      {"quiltframe://app/localimg", ""},  // no final "/"
      {"quiltframe://app/localimgx/%2Fa.png", ""},
      {"quiltframe://app/assets/main.css", ""},
      {"quiltframe://app", ""},
      {"quiltframe://app?/localimg/%2Fa.png", ""},  // only in the query
  };
  for (const auto& [uri, path] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(local_image_path(uri), path);
  }
}

// These names hold characters with a meaning of their own in an address, such as the space, "#",
// "?" and "%", and some outside ASCII. If the encoder left one of them bare, the path would come
// back cut or changed.
TEST(LocalImagePath, RoundTripsTheAddressOfAwkwardNames) {
  for (const char* file :
       {"/tmp/shot 1.png", "/home/me/a#b?c%d&e.png", "/home/me/Écran — 1.jpg", "/x/~y_z-1.webp"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(local_image_path("quiltframe://app" + local_image_url(file)), file);
  }
}

// The match is case-sensitive and looks at the last part of the path only, so "/a.jpg/b" has no
// extension. Whatever is not recognised is served as PNG.
TEST(LocalImageContentType, ByExactExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/b.jpg", "image/jpeg"},     {"/a/b.jpeg", "image/jpeg"}, {"/a/b.webp", "image/webp"},
      {"/a/b.png", "image/png"},      {"/a/b.JPG", "image/png"},   {"/a/b.Jpeg", "image/png"},
      {"/a/b", "image/png"},          {"/a/b.gif", "image/png"},   {"/a.jpg/b", "image/png"},
      {"/a/b.tar.jpg", "image/jpeg"}, {"/a/b.", "image/png"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(local_image_content_type(path), type);
  }
}

// The bytes a streamed answer carries, moved into its body.
shell::Response drained(shell::Response r) {
  // An answer without a stream, such as a 404, passes through untouched.
  if (!r.body_stream) return r;
  EXPECT_GE(r.body_stream_length, 0);
  // The length is announced before anything is read, so the buffer can be sized at once.
  r.body.resize(static_cast<std::size_t>(r.body_stream_length));
  gsize got = 0;
  EXPECT_TRUE(g_input_stream_read_all(r.body_stream.get(), r.body.data(), r.body.size(), &got,
                                      nullptr, nullptr));
  // A stream that ends early still counts as a successful read, so the number of bytes has to be
  // compared as well.
  EXPECT_EQ(got, r.body.size());
  // The stream fields are cleared so that the result equals an answer written out with a plain
  // body.
  r.body_stream.reset();
  r.body_stream_length = -1;
  return r;
}

TEST(LocalImageResponse, SuccessCarriesTypeAndCorsFailureCarriesNothing) {
  // The stream points at the literal without copying it, and needs no free function because a
  // literal lives as long as the program. The shared pointer drops the GObject reference.
  std::shared_ptr<GInputStream> stream(g_memory_input_stream_new_from_data("RIFF", 4, nullptr),
                                       g_object_unref);
  EXPECT_EQ(
      drained(local_image_response("/a/b.webp", LocalImageFile{stream, 4})),
      (shell::Response{
          200, {{"Content-Type", "image/webp"}, {"Access-Control-Allow-Origin", "*"}}, "RIFF"}));
  // The reason for the failure is dropped: the page learns no more than the status.
  EXPECT_EQ(local_image_response("/a/b.webp", std::unexpected("No such file")),
            (shell::Response{404, {}, ""}));
}

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qf_localimg_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder and the pipe carry an image extension, so their names alone do not give them
    // away.
    std::filesystem::create_directories(dir_ / "a folder.png");
    EXPECT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, std::string_view bytes) {
    // The temporary stream is destroyed at the end of the statement, so the file is closed and
    // complete before its path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  // Serves one address through the real handler and the background read.
  shell::Response serve(const std::string& uri) { return drained(answer(uri)); }
  // The answer as the handler gives it, its body still in the stream.
  shell::Response answer(const std::string& uri) {
    std::optional<shell::Response> got;
    serve_local_image(uri, [&](shell::Response r) { got = std::move(r); });
    // The callback must not run inside the call. Once the call has returned, the loop below is
    // what delivers the answer.
    EXPECT_FALSE(got) << "answered inside the call";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!got && std::chrono::steady_clock::now() < limit)
      g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(got) << "no answer";
    // After a timeout an empty answer is returned, so the caller's comparison fails instead of
    // reading an unset optional.
    return got.value_or(shell::Response{});
  }
  std::filesystem::path link_to(const std::filesystem::path& target, const std::string& name) {
    std::filesystem::create_symlink(target, dir_ / name);
    return dir_ / name;
  }
  static std::string address(const std::filesystem::path& p) {
    return "quiltframe://app" + local_image_url(p);
  }
  std::filesystem::path dir_;
};

TEST_F(ServeTest, ReadsTheFileWithEveryRequest) {
  // The length is given because the data ends in two NUL bytes: eight bytes of signature and these
  // two make 10. Without it the string would stop at the first NUL.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\0", 10);
  const auto file = write("shot #1 ?%.png", bytes);
  EXPECT_EQ(
      serve(address(file)),
      (shell::Response{
          200, {{"Content-Type", "image/png"}, {"Access-Control-Allow-Origin", "*"}}, bytes}));
  write("shot #1 ?%.png", "rewritten");  // no cache
  EXPECT_EQ(serve(address(file)).body, "rewritten");
  // The files are rewritten or new for each request, so the bytes and the type must come from the
  // file just named.
  EXPECT_EQ(serve(address(write("photo.jpeg", "jpeg"))).headers.front().second, "image/jpeg");
}

TEST_F(ServeTest, EveryFailureIsABare404) {
  // This file did exist when its address was made, unlike never.png.
  const auto deleted = write("gone.png", "x");
  const std::string deleted_address = address(deleted);
  std::filesystem::remove(deleted);
  // The name with the stray byte is encoded from its raw bytes, so that the byte itself reaches
  // the decoder.
  const std::string cases[] = {
      deleted_address,
      address(dir_ / "never.png"),
      address(dir_ / "a folder.png"),  // a folder
      "quiltframe://app/localimg/",    // the empty path
      "quiltframe://app/localimg",
      "quiltframe://app/localimg/" + percent_encode((dir_ / "bad\xFF.png").native()),
      // a NUL would cut the name short at the system call and open another file
      address(write("real.png", "x")) + "%00.jpg",
      // nothing but regular files: a pipe without a writer would never answer
      address(dir_ / "pipe.png"),
      address("/dev/null"),
      address(link_to("/dev/null", "null.png")),
  };
  for (const auto& uri : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(serve(uri), shell::not_found());
  }
}

// The page gets the file as it reads it: the answer is there before any of the 600 MB is read.
TEST_F(ServeTest, ALargeFileIsStreamedNotHeldWhole) {
  constexpr std::int64_t size = std::int64_t{600} << 20;
  const auto big = write("big.png", "\x89PNG");
  std::filesystem::resize_file(big, size);  // sparse: no disk space taken
  // answer() is used rather than serve(), which would read all of the stream into memory.
  const shell::Response r = answer(address(big));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  ASSERT_TRUE(r.body_stream);
  EXPECT_EQ(r.body_stream_length, size);
  char head[8] = {};
  gsize got = 0;
  ASSERT_TRUE(
      g_input_stream_read_all(r.body_stream.get(), head, sizeof head, &got, nullptr, nullptr));
  // Four written bytes are followed by zeros from the part that resize_file added, which shows
  // that the stream reads the real file from its start.
  EXPECT_EQ(std::string(head, got), std::string("\x89PNG\0\0\0\0", 8));
}

TEST_F(ServeTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
  // The map has no lock and relies on the callbacks being run by the loop below. It is captured by
  // reference and so must outlive them.
  std::map<std::string, std::string> got;
  for (int i = 0; i < 20; ++i) {
    const auto name = "f" + std::to_string(i) + ".png";
    const auto uri = address(write(name, name));
    // The name is captured by value, as the loop variable is gone by the time the answer arrives.
    // All 20 requests are started before the loop is turned.
    serve_local_image(uri, [&got, name](shell::Response r) { got[name] = drained(r).body; });
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < 20 && std::chrono::steady_clock::now() < limit)
    g_main_context_iteration(nullptr, TRUE);
  ASSERT_EQ(got.size(), 20u);
  // Each file holds its own name, so an answer handed to the wrong request would show.
  for (const auto& [name, body] : got) EXPECT_EQ(body, name);
}

}  // namespace
}  // namespace qf
