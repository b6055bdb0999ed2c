#pragma once
// One answer to a request of the window's own URI scheme. Plain data, so request handlers can be
// written and tested without a web view.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _GInputStream GInputStream;

namespace qf::shell {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent exactly, in this order
  std::string body;                                          // raw bytes
  // When set, the body is read from this stream as the page takes it and `body` is not sent: a
  // large file is answered without being held whole.
  std::shared_ptr<GInputStream> body_stream;
  std::int64_t body_stream_length = -1;  // bytes the stream holds; -1 when not known

  bool operator==(const Response&) const = default;
};

// Status 404, no headers, an empty body.
inline Response not_found() {
  return Response{404, {}, {}};
}

}  // namespace qf::shell
