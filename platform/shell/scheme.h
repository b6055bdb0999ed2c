#pragma once
// Routing of the window's own URI scheme: the start page, the files of the assets folder, and
// path handlers registered by name (the first segment of the request path).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/response.h"

namespace qf::shell {

// Answers one request exactly once, on the interface thread. Copies share the request, so a
// handler may keep one and answer later; when the last copy goes without an answer the request
// gets a 404, so the page never waits forever.
class Responder {
 public:
  using Sink = std::function<void(Response)>;
  explicit Responder(Sink sink);
  void operator()(Response response) const;  // every call after the first is ignored

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Gets the full request address; returns at once, answering now or later through the responder.
using PathHandler = std::function<void(const std::string& uri, Responder respond)>;

// The path of a request address: what follows the authority, without query and fragment; "/" when
// the address has none. An address that already is a path is taken as it is.
std::string request_path(std::string_view uri);
// Asset names are relative, "/"-separated, with no empty, "." or ".." segment and no backslash.
bool is_safe_asset_name(std::string_view name);
// By the file name's extension; unknown ones are "application/octet-stream".
std::string_view asset_content_type(std::string_view name);

class SchemeRouter {
 public:
  explicit SchemeRouter(std::filesystem::path assets_dir);

  // Requests whose path's first segment is `name` go to `handler`.
  void add_path_handler(std::string name, PathHandler handler);
  // "/" answers the assets' index.html, "/assets/<name>" that asset, a registered first segment its
  // handler, anything else 404.
  void handle(const std::string& uri, Responder respond) const;
  // The answer for one asset; 404 for an unsafe name or a file that cannot be read.
  Response asset(std::string_view name) const;

 private:
  std::filesystem::path assets_dir_;
  std::map<std::string, PathHandler, std::less<>> handlers_;
};

}  // namespace qf::shell
