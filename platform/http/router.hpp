#pragma once
// Routes by method and exact path. Every GET route also answers HEAD (the same handler runs;
// the reply goes out without its body). Anything else gets 404 "Route not found".

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/request.hpp"
#include "platform/http/response.hpp"

namespace qv::http {

inline constexpr std::string_view kRouteNotFound = "Route not found";

// Runs on the executor the server was given (the app loop). A handler that throws before
// its reply head was sent gets the generic 500 reply; after that the connection is closed.
// The Request and Response live until the handler returns: work it leaves running in the
// background must copy what it needs of them.
using Handler = std::function<asio::awaitable<void>(Request&, Response&)>;

class Router {
 public:
  void add(std::string method, std::string path, Handler handler);
  void get(std::string path, Handler handler) { add("GET", std::move(path), std::move(handler)); }
  void post(std::string path, Handler handler) { add("POST", std::move(path), std::move(handler)); }

  // The handler for a method and decoded path (HEAD falls back to GET), or null.
  const Handler* find(std::string_view method, std::string_view path) const;
  // Runs the matching handler, or answers 404 "Route not found".
  asio::awaitable<void> dispatch(Request& request, Response& response) const;

 private:
  std::map<std::pair<std::string, std::string>, Handler, std::less<>> routes_;
};

}  // namespace qv::http
