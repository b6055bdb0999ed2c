#pragma once
// One answer to a request of the window's own URI scheme. Plain data, so request handlers can be
// written and tested without a web view.

#include <string>
#include <utility>
#include <vector>

namespace qf::shell {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent exactly, in this order
  std::string body;                                          // raw bytes

  bool operator==(const Response&) const = default;
};

// Status 404, no headers, an empty body.
inline Response not_found() {
  return Response{404, {}, {}};
}

}  // namespace qf::shell
