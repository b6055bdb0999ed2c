#include "ui/local_image.h"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <utility>

#include "model/local_image_url.h"
#include "platform/encoding/encoding.h"

namespace qf {
namespace {

// What follows the authority of the address, cut at the first "?"; "/" when there is none.
std::string_view address_path(std::string_view uri) {
  if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    uri.remove_prefix(scheme_end + 3);
    const auto path_start = uri.find_first_of("/?");
    uri = path_start == std::string_view::npos ? std::string_view{} : uri.substr(path_start);
  }
  uri = uri.substr(0, uri.find('?'));
  return uri.empty() ? std::string_view("/") : uri;
}

using Respond = std::function<void(shell::Response)>;

struct Read {
  std::string path;
  Respond respond;
};

void on_loaded(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Read> read(static_cast<Read*>(data));
  char* bytes = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  std::expected<std::string, std::string> contents;
  if (g_file_load_contents_finish(G_FILE(source), result, &bytes, &length, nullptr, &error)) {
    contents = std::string(bytes, length);
    g_free(bytes);
  } else {
    contents = std::unexpected(error ? error->message : "read failed");
    if (error) g_error_free(error);
  }
  g_object_unref(source);
  read->respond(local_image_response(read->path, std::move(contents)));
}

}  // namespace

std::string local_image_path(std::string_view request_uri) {
  const std::string_view path = address_path(request_uri);
  if (path.size() < LOCAL_IMAGE_PREFIX.size() || !path.starts_with(LOCAL_IMAGE_PREFIX)) return {};
  std::string decoded = percent_decode(path.substr(LOCAL_IMAGE_PREFIX.size()));
  if (!is_valid_utf8(decoded)) return {};
  return decoded;
}

std::string_view local_image_content_type(std::string_view file_path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> types{{
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
  }};
  const auto name = file_path.substr(file_path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "image/png";
  const auto extension = name.substr(dot + 1);
  for (const auto& [ext, type] : types)
    if (extension == ext) return type;
  return "image/png";
}

shell::Response local_image_response(std::string_view file_path,
                                     std::expected<std::string, std::string> contents) {
  if (!contents) return shell::not_found();
  return shell::Response{200,
                         {{"Content-Type", std::string(local_image_content_type(file_path))},
                          {"Access-Control-Allow-Origin", "*"}},
                         std::move(*contents)};
}

void serve_local_image(std::string_view request_uri, Respond respond) {
  auto read = std::make_unique<Read>(Read{local_image_path(request_uri), std::move(respond)});
  // No file has an empty name or a NUL byte in it (which would cut the name short at the system
  // call); still answer on a later turn, as for every other request.
  if (read->path.empty() || read->path.find('\0') != std::string::npos) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<Read*>(data)->respond(shell::not_found());
          return G_SOURCE_REMOVE;
        },
        read.release(), [](gpointer data) { delete static_cast<Read*>(data); });
    return;
  }
  GFile* file = g_file_new_for_path(read->path.c_str());
  g_file_load_contents_async(file, nullptr, &on_loaded, read.release());
}

}  // namespace qf
