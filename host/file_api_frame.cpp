/*
 * Guards and serves the file API's requests: a read request passes the query length, pairing and
 * rate checks, then the location check, and the first refusal is sent as a JSON error while the
 * handler gets nothing back. Pairing is judged against the trusted devices and the connection's
 * certificate. A peer's actions become history entries, written either while the caller waits or
 * in the background, where a shared counter and a one-shot event let drainHistory wait for the
 * last one. That counter has no lock, so the coroutines touching it must not run in parallel.
 */
#include "host/file_api_frame.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>

#include "host/history_sink.hpp"
#include "host/host_services.hpp"
#include "host/trusted_devices.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/tls_context.hpp"
#include "platform/logger/logger.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/native_services.hpp"
#include "records/recent_file_entry.hpp"
#include "records/settings_notifier.hpp"

namespace qv {

namespace {

// Ignores the case of the hex digits A to F only: "AB" matches "ab" because 'A' (65) plus 32 is
// 'a' (97). Any other character must match exactly.
bool sameFingerprint(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

ErrorReply jsonError(int status, std::string_view code, std::string_view message) {
  return ErrorReply{status, std::string(code), std::string(message), {}};
}

ErrorReply jsonError(const WireError& error) {
  return jsonError(error.status, error.code, error.message);
}

// Status and message are both looked up from the same code, so the two cannot disagree for one
// error.
ErrorReply fileErrorStatus(std::string_view code) {
  return jsonError(fileErrorHttpStatus(code), code, fileErrorMessage(code));
}

std::string errorReplyJson(const ErrorReply& reply) {
  boost::json::object body;
  body[wire::kErrorCode] = reply.code;
  body[wire::kErrorMessage] = reply.message;
  body[wire::kErrorDetails] = reply.details;
  return boost::json::serialize(body);
}

asio::awaitable<void> sendJsonText(http::Response& response, int status, std::string json) {
  std::string type(kJsonContentType);
  co_await response.send(status, std::move(json), std::move(type));
}

// The reply is taken by value, so it lives in the coroutine's frame and its status can still be
// read after the text has been built.
asio::awaitable<void> sendError(http::Response& response, ErrorReply reply) {
  std::string json = errorReplyJson(reply);
  co_await sendJsonText(response, reply.status, std::move(json));
}

FileApiHandlers::FileApiHandlers(ProviderContainer& container)
    : FileApiHandlers(container, Options{}) {}

// The limiters read their clock from options_, which works because options_ is declared before
// them in the class and so is initialized first. Keep that order.
FileApiHandlers::FileApiHandlers(ProviderContainer& container, Options options)
    : container_(container),
      options_(std::move(options)),
      browseLimiter_(kBrowseCapacity, options_.now),
      contentLimiter_(kContentCapacity, options_.now),
      mutationLimiter_(kMutationCapacity, options_.now) {
  // Filled in once here, so sweepExpired, now and the history code can call it without testing for
  // an empty function.
  if (!options_.wallNow) options_.wallNow = [] { return DateTime::nowUtc(); };
}

void FileApiHandlers::addRoute(Route route) {
  routes_.push_back(std::move(route));
}

void FileApiHandlers::addSweep(Sweep sweep) {
  sweeps_.push_back(std::move(sweep));
}

// At most one refusal is stored and it is sent in one place at the end. The limiter comes after
// the pairing check, so a request refused for its pairing uses up none of the address's allowance;
// a null limiter skips that step.
asio::awaitable<std::optional<FavoriteDevice>> FileApiHandlers::passReadChecks(
    http::Request& request, http::Response& response, RateLimiter* limiter) {
  std::optional<ErrorReply> error;
  std::optional<FavoriteDevice> device;
  if (isUriTooLong(request)) {
    error = uriTooLongResponse();
  } else {
    PairCheckResult pair = checkReadPair(request);
    if (auto* reply = std::get_if<ErrorReply>(&pair)) {
      error = std::move(*reply);
    } else if (limiter && !limiter->tryAcquire(clientAddress(request))) {
      error = tooManyRequestsResponse();
    } else {
      device = std::get<FavoriteDevice>(std::move(pair));
    }
  }
  if (error) {
    co_await sendError(response, std::move(*error));
    co_return std::nullopt;
  }
  co_return device;
}

// A missing path turns into the empty one, the root itself, only where the caller allows it. A
// missing rootId is refused in either case.
asio::awaitable<std::optional<FileLocation>> FileApiHandlers::passLocationCheck(
    http::Request& request, http::Response& response, bool allowEmptyPath) {
  std::optional<std::string> rootId = request.queryParam(wire::kRootId);
  std::optional<std::string> path = request.queryParam(wire::kPath);
  if (!path && allowEmptyPath) path = std::string();
  if (!isValidLocation(rootId, path, allowEmptyPath)) {
    ErrorReply invalid = jsonError(wireerror::kInvalidLocation);
    co_await sendError(response, std::move(invalid));
    co_return std::nullopt;
  }
  // Both optionals hold a value here, since isValidLocation refuses an empty one.
  co_return FileLocation{std::move(*rootId), std::move(*path)};
}

bool FileApiHandlers::isUriTooLong(const http::Request& request) {
  return request.rawQuery().size() > kMaxQueryLength;
}

ErrorReply FileApiHandlers::uriTooLongResponse() {
  return jsonError(wireerror::kUriTooLong);
}

// Checks run from identity to rights: the form of the identifier, the device and its certificate,
// then read, then write. A caller that asks for no rights still gets the identity checks.
PairCheckResult FileApiHandlers::checkPair(const http::Request& request,
                                           const std::optional<std::string>& pairId,
                                           bool requireRead, bool requireWrite) {
  if (!pairId || pairId->empty() || pairId->size() > kMaxPairIdLength) {
    return jsonError(wireerror::kMissingPairId);
  }
  // The pointer set below refers into this list, so nothing may suspend or change the list before
  // the device is copied out at the end.
  const auto& devices = container_.read(trustedDevicesProvider).state();
  const FavoriteDevice* device = nullptr;
  for (const auto& candidate : devices) {
    if (candidate.id == *pairId) {
      device = &candidate;
      break;
    }
  }
  // The identifier alone would be a bearer secret: the connection must also carry the
  // certificate of the device it was issued to.
  const bool certificateMatches =
      device && request.peerCertificate() &&
      sameFingerprint(http::sha1Fingerprint(*request.peerCertificate()), device->fingerprint);
  // An unknown identifier, a missing certificate and a wrong one all get the same reply, so the
  // peer can't tell from it whether the identifier exists.
  if (!certificateMatches) {
    addHostNetworkLog(container_,
                      "[TCP] Rejected Files request from " + clientAddress(request) + ": unpaired");
    return jsonError(wireerror::kUnpairedDevice);
  }
  // Writing needs the read right too: a device with allowWrite set but allowRead cleared is
  // refused here with kReadDisabled, even for a write.
  if ((requireRead || requireWrite) && !device->allowRead) {
    return jsonError(wireerror::kReadDisabled);
  }
  if (requireWrite && !device->allowWrite) {
    return jsonError(wireerror::kWriteDisabled);
  }
  return *device;
}

PairCheckResult FileApiHandlers::checkReadPair(const http::Request& request) {
  return checkPair(request, request.queryParam(wire::kPairId), true, false);
}

std::string FileApiHandlers::clientAddress(const http::Request& request) {
  return request.remoteAddress();
}

ErrorReply FileApiHandlers::tooManyRequestsResponse() {
  return jsonError(wireerror::kTooManyRequests);
}

// Limits are inclusive and count bytes: a rootId of 128 bytes passes, one of 129 does not. Only
// presence and size are judged here, not the form of the path.
bool FileApiHandlers::isValidLocation(const std::optional<std::string>& rootId,
                                      const std::optional<std::string>& path, bool allowEmptyPath) {
  if (!rootId || rootId->empty() || rootId->size() > kMaxRootIdLength) return false;
  if (!path || path->size() > kMaxPathLength) return false;
  return allowEmptyPath || !path->empty();
}

void FileApiHandlers::sweepExpired() {
  const DateTime now = options_.wallNow();
  for (const auto& sweep : sweeps_) sweep(now);
}

SharedRootFileSystem FileApiHandlers::fileSystem() {
  return fileSystemFromSettings(container_);
}

// A root that is no longer shared still gets a usable label, so an entry about it can be recorded.
std::string FileApiHandlers::rootDisplayName(const std::string& rootId) {
  for (const auto& root : container_.read(settingsProvider).state().sharedRoots) {
    if (root.id == rootId) return root.displayName;
  }
  return std::string(kSharedFolderFallbackName);
}

bool FileApiHandlers::deletesUseTrash() {
  return container_.read(settingsProvider).state().useTrashForDeletes;
}

DateTime FileApiHandlers::now() const {
  return options_.wallNow();
}

asio::awaitable<void> FileApiHandlers::recordIncomingAction(IncomingAction action) {
  RecentFileEntry entry;
  entry.id = generateId();
  entry.action = action.action;
  entry.direction = RecentFileDirection::incoming;
  entry.timestamp = options_.wallNow().toUtc();
  entry.count = 1;
  entry.peerAlias = action.device.displayName();
  entry.peerDeviceType = action.device.deviceType;
  entry.peerFingerprint = action.device.fingerprint;
  entry.rootId = action.rootId;
  // The name is looked up now and stored in the entry, so the entry doesn't depend on the root
  // staying in the settings.
  entry.rootDisplayName = rootDisplayName(action.rootId);
  entry.relativePath = std::move(action.relativePath);
  entry.fileName = std::move(action.fileName);
  entry.isFolder = action.isFolder;
  entry.mimeType = std::move(action.mimeType);
  entry.sizeBytes = action.sizeBytes;
  entry.oldRelativePath = std::move(action.oldRelativePath);
  co_await container_.read(historySinkProvider).addHistoryEntry(std::move(entry), action.pace);
}

// A history that can't be written must not fail the file action it describes, so the exception
// ends here as a warning.
asio::awaitable<void> FileApiHandlers::recordHistory(IncomingAction action) {
  try {
    co_await recordIncomingAction(std::move(action));
  } catch (const std::exception& error) {
    log::Logger("Server").warning("could not record a peer's action in the history", error.what());
  }
}

asio::awaitable<void> FileApiHandlers::writeInBackground(std::shared_ptr<FileApiHandlers> self,
                                                         IncomingAction action) {
  co_await self->recordHistory(std::move(action));
  // Gives back the place taken by recordHistoryInBackground. Only the write that brings the
  // counter to zero wakes the waiters, and only if drainHistory has made an event.
  if (--self->backgroundHistory_ == 0 && self->historyDrained_) self->historyDrained_->set();
}

asio::awaitable<void> FileApiHandlers::recordHistoryInBackground(IncomingAction action) {
  // With 256 writes pending, the next caller waits for its own entry. This bounds the memory held
  // and slows the producer down; that direct write is not counted.
  if (backgroundHistory_ >= kMaxBackgroundHistory) {
    co_await recordHistory(std::move(action));
    co_return;
  }
  // Counted before the spawn, so a drainHistory that runs before the write has started still waits
  // for it.
  ++backgroundHistory_;
  auto executor = co_await asio::this_coro::executor;
  // shared_from_this needs the handlers to be owned by a shared_ptr, as the provider below creates
  // them.
  spawnDetached(executor, "write a history entry",
                writeInBackground(shared_from_this(), std::move(action)));
}

asio::awaitable<void> FileApiHandlers::drainHistory() {
  // Checked again after each wake-up, because new writes may have been queued between the event
  // being set and this coroutine resuming.
  while (backgroundHistory_ > 0) {
    // Set when the writes last ran out: this wait needs the next time.
    if (!historyDrained_ || historyDrained_->isSet()) {
      historyDrained_ = std::make_shared<OneShotEvent>(co_await asio::this_coro::executor);
    }
    // A local copy keeps this event alive while waiting, even if another drainHistory puts a new
    // one in the member.
    auto drained = historyDrained_;
    co_await drained->wait();
  }
}

// Installers run in list order before the handlers are handed out, so the routes and sweeps they
// add are in place for the first user.
const Provider<FileApiHandlers> fileApiHandlersProvider{
    "fileApiHandlersProvider", [](ProviderContainer& container) {
      auto handlers = std::make_shared<FileApiHandlers>(container);
      for (const auto& install : container.read(fileApiExtensionsProvider).installers) {
        install(*handlers);
      }
      return handlers;
    }};

}  // namespace qv
