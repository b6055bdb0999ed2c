#include "ui/local_image.h"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <utility>

#include "model/local_image_url.h"
#include "platform/encoding/encoding.h"
#include "platform/shell/gobject_ptr.h"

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
using Opened = std::expected<LocalImageFile, std::string>;

struct Read {
  std::string path;
  Respond respond;
};

constexpr const char* FILE_KIND = G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE;

// The size of a regular file from its info; the error (taken over) when there is no info.
std::expected<std::int64_t, std::string> regular_size(GFileInfo* info, GError* error) {
  const shell::GObjectPtr<GFileInfo> owned(info);
  const shell::GErrorPtr failure(error);
  if (!info) return std::unexpected(failure ? failure->message : "no file information");
  if (g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR)
    return std::unexpected("not a regular file");
  return g_file_info_get_size(info);
}

Opened open_regular_file(GFile* file) {
  GError* error = nullptr;
  // Opening a pipe would wait for a writer and a device never ends: look before opening.
  auto size = regular_size(
      g_file_query_info(file, FILE_KIND, G_FILE_QUERY_INFO_NONE, nullptr, &error), error);
  if (!size) return std::unexpected(size.error());
  error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  if (!stream) return std::unexpected(regular_size(nullptr, error).error());
  std::shared_ptr<GInputStream> owned(G_INPUT_STREAM(stream), shell::GObjectUnref{});
  // What counts is what was opened, in case the name was given to something else meanwhile.
  error = nullptr;
  size = regular_size(g_file_input_stream_query_info(stream, FILE_KIND, nullptr, &error), error);
  if (!size) return std::unexpected(size.error());
  return LocalImageFile{std::move(owned), *size};
}

// On a GIO worker thread.
void open_in_background(GTask* task, gpointer source, gpointer, GCancellable*) {
  g_task_return_pointer(task, new Opened(open_regular_file(G_FILE(source))),
                        [](gpointer opened) { delete static_cast<Opened*>(opened); });
}

// Back on the interface thread.
void on_opened(GObject*, GAsyncResult* result, gpointer) {
  GTask* task = G_TASK(result);
  auto* read = static_cast<Read*>(g_task_get_task_data(task));
  const std::unique_ptr<Opened> opened(
      static_cast<Opened*>(g_task_propagate_pointer(task, nullptr)));
  read->respond(local_image_response(
      read->path, opened ? std::move(*opened) : Opened(std::unexpected("not opened"))));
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
                                     std::expected<LocalImageFile, std::string> opened) {
  if (!opened) return shell::not_found();
  return shell::Response{200,
                         {{"Content-Type", std::string(local_image_content_type(file_path))},
                          {"Access-Control-Allow-Origin", "*"}},
                         {},
                         std::move(opened->stream),
                         opened->size};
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
  const shell::GObjectPtr<GFile> file(g_file_new_for_path(read->path.c_str()));
  const shell::GObjectPtr<GTask> task(g_task_new(file.get(), nullptr, &on_opened, nullptr));
  g_task_set_task_data(task.get(), read.release(),
                       [](gpointer data) { delete static_cast<Read*>(data); });
  g_task_run_in_thread(task.get(), &open_in_background);
}

}  // namespace qf
