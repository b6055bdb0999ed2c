#pragma once
// Serving files from the disk to the page under "/localimg/<percent-encoded path>" (the address
// is built by local_image_url in model/local_image_url.h). The decisions are pure functions; only
// serve_local_image touches the disk, reading in the background.

#include <expected>
#include <functional>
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
// 200 with the bytes, their type and "Access-Control-Allow-Origin: *"; 404 with nothing for any
// failed read.
shell::Response local_image_response(std::string_view file_path,
                                     std::expected<std::string, std::string> contents);

// Answers one request: decodes it here, reads the file on GIO's worker threads and answers on the
// interface thread, always after returning. No cache: every request reads the file again.
void serve_local_image(std::string_view request_uri, std::function<void(shell::Response)> respond);

}  // namespace qf
