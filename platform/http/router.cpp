/*
 * Finds a handler by method and exact path in an ordered map and runs it, turning a miss into a
 * 404 reply.
 */
#include "platform/http/router.hpp"

namespace qv::http {

// Adding the same method and path again replaces the earlier handler.
void Router::add(std::string method, std::string path, Handler handler) {
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

const Handler* Router::find(std::string_view method, std::string_view path) const {
  auto it = routes_.find(std::pair<std::string, std::string>(method, path));
  // A handler registered for HEAD itself wins over the GET one.
  if (it == routes_.end() && method == "HEAD") {
    it = routes_.find(std::pair<std::string, std::string>("GET", path));
  }
  return it == routes_.end() ? nullptr : &it->second;
}

asio::awaitable<void> Router::dispatch(Request& request, Response& response) const {
  const Handler* handler = find(request.method(), request.path());
  if (handler == nullptr) {
    co_await response.send(404, std::string(kRouteNotFound));
    co_return;
  }
  co_await (*handler)(request, response);
}

}  // namespace qv::http
