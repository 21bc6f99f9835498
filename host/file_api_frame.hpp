#pragma once
// The frame every file API request passes through: the routes under `route::kFilesPrefix`,
// the fixed order of checks before any file is touched, the error replies, the history of a
// peer's actions, and the lazy sweep of expired entries.
//
// The change and upload routes are added by their own files through addRoute() (before the
// server starts; see fileApiExtensionsProvider) and keep their tables themselves, handing
// their expiry to the frame with addSweep().

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/object.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/file_operation_error.hpp"
#include "host/history_sink.hpp"
#include "host/rate_limiter.hpp"
#include "host/request_text.hpp"
#include "host/shared_root_file_system.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/state/provider_container.hpp"
#include "records/date_time.hpp"
#include "records/enums.hpp"
#include "records/favorite_device.hpp"
#include "records/record_codec.hpp"
#include "records/record_codec_error.hpp"

namespace qv {

class OneShotEvent;

namespace http {
class Request;
class Response;
class Router;
}  // namespace http

namespace asio = boost::asio;

inline constexpr std::string_view kNdjsonContentType = "application/x-ndjson; charset=utf-8";
inline constexpr std::string_view kSharedFolderFallbackName = "Shared folder";

// A reply the frame sends instead of the handler's work: {"code","message","details"}.
struct ErrorReply {
  int status = 500;
  std::string code;
  std::string message;
  boost::json::object details;
};

ErrorReply jsonError(int status, std::string_view code, std::string_view message);
ErrorReply jsonError(const WireError& error);
// The reply of a FileOperationException: the code's status and English message.
ErrorReply fileErrorStatus(std::string_view code);
std::string errorReplyJson(const ErrorReply& reply);

asio::awaitable<void> sendError(http::Response& response, ErrorReply reply);
// The JSON text as an "application/json" reply.
asio::awaitable<void> sendJsonText(http::Response& response, int status, std::string json);
template <class T>
asio::awaitable<void> sendRecord(http::Response& response, int status, const T& record) {
  std::string json = toJson(record);
  co_await sendJsonText(response, status, std::move(json));
}

// Where a list, tree or content request points: its "rootId" and "path".
struct FileLocation {
  std::string rootId;
  std::string path;
};

// Either the trusted device the request identified, or the reply to send instead.
using PairCheckResult = std::variant<FavoriteDevice, ErrorReply>;
template <class T>
using JsonBodyResult = std::variant<T, ErrorReply>;

// One action of a peer on a shared folder, for the history.
struct IncomingAction {
  RecentFileAction action = RecentFileAction::download;
  std::string relativePath;
  std::string fileName;
  FavoriteDevice device;
  std::string rootId;
  std::optional<std::int64_t> sizeBytes;
  bool isFolder = false;
  std::optional<std::string> mimeType;
  std::optional<std::string> oldRelativePath;
  // Prompt when the reply waits for the entry's store.
  HistoryPace pace = HistoryPace::burst;
};

class FileApiHandlers : public std::enable_shared_from_this<FileApiHandlers> {
 public:
  static constexpr int kBrowseCapacity = 120;    // list and tree, per 60 s
  static constexpr int kContentCapacity = 600;   // content, per 60 s
  static constexpr int kMutationCapacity = 120;  // create, rename, delete, prepare, per 60 s
  static constexpr std::size_t kMaxQueryLength = 8192;
  static constexpr std::size_t kMaxPairIdLength = 128;
  static constexpr std::size_t kMaxRootIdLength = 128;
  static constexpr std::size_t kMaxPathLength = 4096;

  using RouteHandler =
      std::function<asio::awaitable<void>(FileApiHandlers&, http::Request&, http::Response&)>;
  struct Route {
    std::string method;  // "GET" or "POST"
    std::string path;    // full path, e.g. `route::kCreateFolder`
    RouteHandler handler;
  };
  // Drops what expired before `now` (wall clock, taken once per sweep). Must not wait.
  using Sweep = std::function<void(DateTime now)>;

  struct Options {
    RateLimiter::Now now = &RateLimiter::Clock::now;  // the limiters' clock
    std::function<DateTime()> wallNow;                // default DateTime::now (UTC)
  };

  explicit FileApiHandlers(ProviderContainer& container);
  FileApiHandlers(ProviderContainer& container, Options options);

  ProviderContainer& container() { return container_; }
  RateLimiter& browseLimiter() { return browseLimiter_; }
  RateLimiter& contentLimiter() { return contentLimiter_; }
  RateLimiter& mutationLimiter() { return mutationLimiter_; }

  // Routes registered after the four read routes, in the order they were added.
  void addRoute(Route route);
  void addSweep(Sweep sweep);
  const std::vector<Route>& routes() const { return routes_; }

  // Starts the stale-upload clean-up on `executor` (the app loop; not awaited), then
  // registers the read routes and after them the added ones. Called on the app loop by
  // every server start. Defined with the route table (file_api_routes.cpp), so that the
  // frame does not depend on the handlers that depend on it.
  void registerFileRoutes(http::Router& router, asio::any_io_executor executor);

  // --- The fixed order of checks of the read routes, before any file is touched -------
  // 1 the query's length, 2 file hosting, 3 the pair identifier with the read right (and the
  // connection's certificate), 4 `limiter` when given. The device, or none when the refusal
  // was sent.
  asio::awaitable<std::optional<FavoriteDevice>> passReadChecks(http::Request& request,
                                                                http::Response& response,
                                                                RateLimiter* limiter);
  // 5 (list, tree, content) "rootId" and "path"; none when the 400 reply was sent.
  static asio::awaitable<std::optional<FileLocation>> passLocationCheck(http::Request& request,
                                                                        http::Response& response,
                                                                        bool allowEmptyPath);

  // --- Checks: each gives the reply to send when the request fails it ---------------
  static bool isUriTooLong(const http::Request& request);
  static ErrorReply uriTooLongResponse();
  // The pairing identifier names a trusted device AND the connection presented that
  // device's certificate; rights as asked. Rejections of an unknown pair are logged.
  PairCheckResult checkPair(const http::Request& request, const std::optional<std::string>& pairId,
                            bool requireRead = false, bool requireWrite = false);
  PairCheckResult checkReadPair(const http::Request& request);
  static std::string clientAddress(const http::Request& request);
  static ErrorReply tooManyRequestsResponse();
  static bool isValidLocation(const std::optional<std::string>& rootId,
                              const std::optional<std::string>& path, bool allowEmptyPath);
  // 413 when too large, 400 when not a JSON object or not the record.
  template <class T>
  asio::awaitable<JsonBodyResult<T>> readJsonBody(http::Request& request);

  // Drops expired entries of every table that handed the frame a sweep.
  void sweepExpired();

  // --- Services --------------------------------------------------------------------
  SharedRootFileSystem fileSystem();
  std::string rootDisplayName(const std::string& rootId);
  bool deletesUseTrash();
  DateTime now() const;
  // Hands the entry to the history store; failures reach the caller.
  asio::awaitable<void> recordIncomingAction(IncomingAction action);
  // The same, every failure swallowed.
  asio::awaitable<void> recordHistory(IncomingAction action);
  // The same without holding up the caller (a download's connection waits for its handler
  // before it reads the next request): the entry is written in the background, unless
  // kMaxBackgroundHistory are already pending, when the caller waits for its own.
  asio::awaitable<void> recordHistoryInBackground(IncomingAction action);
  // Returns once every entry handed to the background has been written (or has failed).
  asio::awaitable<void> drainHistory();
  // The history store writes a burst of changes once per 50 ms (its burst interval), so
  // this many must fit in one interval at the highest rate a host serves files (5,000 per
  // second for 50 ms); each pending entry holds a few KiB.
  static constexpr int kMaxBackgroundHistory = 256;

 private:
  // The body of a background write; `self` keeps the handlers alive until it ends.
  static asio::awaitable<void> writeInBackground(std::shared_ptr<FileApiHandlers> self,
                                                 IncomingAction action);

  ProviderContainer& container_;
  Options options_;
  RateLimiter browseLimiter_;
  RateLimiter contentLimiter_;
  RateLimiter mutationLimiter_;
  std::vector<Route> routes_;
  std::vector<Sweep> sweeps_;
  int backgroundHistory_ = 0;
  // Waited on by drainHistory; set when the last background write ends.
  std::shared_ptr<OneShotEvent> historyDrained_;
};

template <class T>
asio::awaitable<JsonBodyResult<T>> FileApiHandlers::readJsonBody(http::Request& request) {
  std::optional<std::string> text = co_await readBodyText(request);
  if (!text) co_return jsonError(wireerror::kBodyTooLarge);
  try {
    co_return fromJson<T>(*text);
  } catch (const RecordCodecError&) {
    co_return jsonError(wireerror::kBodyMalformed);
  }
}

// The one handler set, kept for the life of the application.
extern const Provider<FileApiHandlers> fileApiHandlersProvider;

// Installers run once on the handler set when it is created (the change and upload
// routes add themselves here); the shell overrides this entry.
struct FileApiExtensions {
  std::vector<std::function<void(FileApiHandlers&)>> installers;
};
inline const Provider<FileApiExtensions> fileApiExtensionsProvider{
    "fileApiExtensionsProvider",
    [](ProviderContainer&) { return std::make_shared<FileApiExtensions>(); }};

}  // namespace qv
