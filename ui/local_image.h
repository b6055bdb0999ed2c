#pragma once
// Serving files from the disk to the page under "/localimg/<percent-encoded path>" (the address
// is built by local_image_url in model/local_image_url.h). The decisions are pure functions; only
// serve_local_image touches the disk, opening the file in the background and handing the page a
// stream of it, so that even a file of hundreds of megabytes is never held whole.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/response.h"

namespace qf {

// The file path a request address names: the path part without the query, after the
// "/localimg/" prefix, percent-decoded. Empty for a wrong prefix or a path that is not UTF-8.
std::string local_image_path(std::string_view request_uri);
// By the exact extension of the file name: "jpg"/"jpeg" image/jpeg, "webp" image/webp, else
// image/png.
std::string_view local_image_content_type(std::string_view file_path);
// An opened regular file: the stream the page reads it from, and its size in bytes.
struct LocalImageFile {
  std::shared_ptr<GInputStream> stream;
  std::int64_t size = 0;
};

// 200 streaming the file, with its type and "Access-Control-Allow-Origin: *"; 404 with nothing
// for any file that could not be opened.
shell::Response local_image_response(std::string_view file_path,
                                     std::expected<LocalImageFile, std::string> opened);

// Answers one request: decodes it here, opens the file on GIO's worker threads and answers on the
// interface thread, always after returning. Only a regular file is opened: a folder, device or
// pipe is answered 404. No cache: every request reads the file again.
void serve_local_image(std::string_view request_uri, std::function<void(shell::Response)> respond);

}  // namespace qf
