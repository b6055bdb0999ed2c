/*
 * Turns a request address of the window's own scheme into one answer. The address is cut down to
 * its path, and the path selects index.html, a file below the assets folder, a registered handler
 * or a 404. Asset files are read whole into the Response body, while a handler receives the
 * Responder itself and may keep it. State shared by the Responder's copies lets the first answer
 * through and supplies the 404 if none came.
 */
#include "platform/shell/scheme.h"

#include <array>
#include <fstream>
#include <iterator>
#include <utility>

namespace qf::shell {

struct Responder::State {
  Sink sink;
  bool answered = false;
  ~State() {
    // The sink runs inside a destructor here, so it must not throw: an exception leaving it would
    // end the program.
    if (!answered && sink) sink(not_found());
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void Responder::operator()(Response response) const {
  if (state_->answered) return;
  // Set before the sink runs, so a call that comes back into this responder finds the request
  // already answered.
  state_->answered = true;
  if (state_->sink) state_->sink(std::move(response));
}

std::string request_path(std::string_view uri) {
  if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    uri.remove_prefix(scheme_end + 3);
    const auto path_start = uri.find_first_of("/?#");
    uri = path_start == std::string_view::npos ? std::string_view{} : uri.substr(path_start);
  }
  uri = uri.substr(0, uri.find_first_of("?#"));
  return uri.empty() ? "/" : std::string(uri);
}

bool is_safe_asset_name(std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  // A leading, doubled or trailing slash yields an empty segment and fails: "a/" leaves an empty
  // rest for the second round.
  while (true) {
    const auto slash = name.find('/');
    const auto segment = name.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

std::string_view asset_content_type(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [ext, type] : types)
    if (name.ends_with(ext)) return type;
  return "application/octet-stream";
}

SchemeRouter::SchemeRouter(std::filesystem::path assets_dir) : assets_dir_(std::move(assets_dir)) {}

void SchemeRouter::add_path_handler(std::string name, PathHandler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

Response SchemeRouter::asset(std::string_view name) const {
  if (!is_safe_asset_name(name)) return not_found();
  // An absolute right-hand side would replace assets_dir_ in this join; the name check has already
  // refused a leading slash.
  const auto file = assets_dir_ / std::filesystem::path(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return not_found();
  std::ifstream in(file, std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return not_found();
  return Response{200, {{"Content-Type", std::string(asset_content_type(name))}}, std::move(body)};
}

void SchemeRouter::handle(const std::string& uri, Responder respond) const {
  const std::string path = request_path(uri);
  if (path == "/") return respond(asset("index.html"));
  constexpr std::string_view assets_prefix = "/assets/";
  if (path.starts_with(assets_prefix)) return respond(asset(path.substr(assets_prefix.size())));
  // For "/files/a" the second slash is at 6, so 5 characters from index 1 give "files". Without a
  // second slash the count is huge and substr stops at the end.
  const std::string_view first = std::string_view(path).substr(1, path.find('/', 1) - 1);
  if (const auto it = handlers_.find(first); it != handlers_.end()) return it->second(uri, respond);
  respond(not_found());
}

}  // namespace qf::shell
