// The file API's route table: the four read routes, then the routes other files added.

#include <memory>
#include <string>

#include "host/file_api_frame.hpp"
#include "host/file_api_read_handlers.hpp"
#include "platform/async/spawn.hpp"
#include "platform/http/router.hpp"
#include "platform/protocol/routes.hpp"

namespace qv {

void FileApiHandlers::registerFileRoutes(http::Router& router, asio::any_io_executor executor) {
  // Made now, over the settings of this start; the clean-up runs in the background.
  auto fs = std::make_shared<SharedRootFileSystem>(fileSystem());
  spawnDetached(executor, "clean up stale uploads",
                [fs]() -> asio::awaitable<void> { co_await fs->cleanupStaleUploads(); });

  auto bind =
      [this](asio::awaitable<void> (*handler)(FileApiHandlers&, http::Request&, http::Response&)) {
        return [this, handler](http::Request& request, http::Response& response) {
          return handler(*this, request, response);
        };
      };
  router.get(std::string(route::kFileRoots), bind(&handleRoots));
  router.get(std::string(route::kFileList), bind(&handleList));
  router.get(std::string(route::kFileTree), bind(&handleTree));
  router.get(std::string(route::kFileContent), bind(&handleContent));
  for (const auto& route : routes_) {
    router.add(route.method, route.path,
               [this, handler = route.handler](http::Request& request, http::Response& response) {
                 return handler(*this, request, response);
               });
  }
}

}  // namespace qv
