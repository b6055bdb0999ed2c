#pragma once
// A scripted stand-in for the store services on 127.0.0.1: routes by method and path pattern,
// canned or computed answers, and a record of every request that arrived.

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "tests/platform/http/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace qf::testing {

struct Seen {
  std::string method;
  std::string path;  // decoded, without the query
  std::multimap<std::string, std::string> query;
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;

  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  std::string param(const std::string& name) const {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  }
  std::string line() const { return method + " " + path; }
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class FakeStore {
 public:
  using Handler = std::function<Reply(const httplib::Request&)>;

  FakeStore() = default;
  FakeStore(const FakeStore&) = delete;
  FakeStore& operator=(const FakeStore&) = delete;

  // The newest matching route answers; an unmatched request gets a 404 error document.
  void on(const std::string& method, const std::string& path_pattern, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back(
        {method, std::regex(path_pattern), std::make_shared<Handler>(std::move(handler))});
  }
  void on(const std::string& method, const std::string& path_pattern, Reply reply) {
    on(method, path_pattern, [reply](const httplib::Request&) { return reply; });
  }

  std::string url(const std::string& path = "") const { return server_.url(path); }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& s : seen()) out.push_back(s.line());
    return out;
  }

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    std::shared_ptr<Handler> handler;  // shared, so a handler with state keeps it across calls
  };

  Reply answer(const httplib::Request& req) {
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.method,
                       req.path,
                       {req.params.begin(), req.params.end()},
                       {req.headers.begin(), req.headers.end()},
                       req.body});
      for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        if (it->method == req.method && std::regex_match(req.path, it->pattern)) {
          handler = it->handler;
          break;
        }
      }
    }
    if (!handler) return {404, R"({"errors":[{"code":"NOT_FOUND","status":"404"}]})"};
    return (*handler)(req);
  }

  void serve(httplib::Server& server) {
    const auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
      const Reply reply = answer(req);
      res.status = reply.status;
      res.set_content(reply.body, reply.content_type.c_str());
    };
    server.Get(".*", dispatch);
    server.Post(".*", dispatch);
    server.Patch(".*", dispatch);
    server.Put(".*", dispatch);
    server.Delete(".*", dispatch);
  }

  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<Seen> seen_;
  // Last, so it stops serving before the routes and the record it reads go away.
  LoopbackServer<> server_{[this](httplib::Server& server, LoopbackServer<>&) { serve(server); }};
};

}  // namespace qf::testing
