/*
 * Carries calls from the app loop to the native side and brings the replies back to the caller's
 * executor. The public functions build on invokeNativeMethodWithin, which sends one method call
 * and waits for its reply or the time limit; the wrappers above it turn the reply into a value, a
 * bool or an exception. URLs take another way, through an installed opener. The messenger and the
 * opener are process-wide and have to be installed before the calls that need them.
 */
#include "records/native_channel.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "platform/async/app_loop.hpp"
#include "platform/channel/method_channel.hpp"

namespace qv {
namespace {

namespace asio = boost::asio;

constexpr std::chrono::milliseconds kShellCallLimit{5000};

// Guards gMessenger and gUrlOpener. Readers copy the value out and use it after unlocking, so no
// native call or opener runs while the mutex is held.
std::mutex gMessengerMutex;
std::shared_ptr<channel::BinaryMessenger> gMessenger;

UrlOpener gUrlOpener;

// The returned copy shares ownership, so a call in progress keeps its messenger alive even when
// setNativeMessenger replaces it.
std::shared_ptr<channel::BinaryMessenger> currentMessenger() {
  std::lock_guard lock(gMessengerMutex);
  return gMessenger;
}

using ReplyHandler = asio::any_completion_handler<void(std::optional<channel::MethodResponse>)>;

// The reply and the time limit race; whichever comes first completes the call, on the
// caller's executor.
struct PendingCall {
  // The names in the initialisers are the parameters, not the members. The timer is bound to the
  // caller's executor, so its handler runs there.
  PendingCall(asio::any_io_executor executor, ReplyHandler handler)
      : executor(executor), handler(std::move(handler)), timer(executor) {}

  // The first call takes the handler out under the lock; a later one finds none and returns, so
  // the coroutine is resumed only once.
  void complete(std::optional<channel::MethodResponse> response) {
    std::optional<ReplyHandler> taken;
    {
      std::lock_guard lock(mutex);
      if (!handler) return;
      taken = std::move(handler);
      // Moving out of an optional leaves it engaged, so this reset is what marks the call as
      // completed.
      handler.reset();
    }
    // Posted instead of called, so the coroutine never resumes inside the timer's or the reply's
    // callback.
    asio::post(executor, [h = std::move(*taken), response = std::move(response)]() mutable {
      std::move(h)(std::move(response));
    });
  }

  asio::any_io_executor executor;
  std::mutex mutex;
  std::optional<ReplyHandler> handler;
  asio::steady_timer timer;
};

channel::EncodableValue pathArguments(std::string path) {
  channel::EncodableMap map;
  map.set(channel::EncodableValue("path"), channel::EncodableValue(std::move(path)));
  return channel::EncodableValue(std::move(map));
}

// Null and values of other types count as false.
bool isTrue(const channel::EncodableValue& value) {
  const bool* flag = value.as<bool>();
  return flag && *flag;
}

// `method` stays a bare pointer across the wait and is read again for the exception, so pass a
// string literal.
asio::awaitable<bool> callShell(const char* method, std::string path) {
  auto response =
      co_await invokeNativeMethodWithin(method, pathArguments(std::move(path)), kShellCallLimit);
  if (!response) co_return false;
  switch (response->kind) {
    case channel::MethodResponse::Kind::success:
      co_return isTrue(response->value);
    case channel::MethodResponse::Kind::error:
      co_return false;
    case channel::MethodResponse::Kind::notImplemented:
      break;
  }
  throw NativeMethodMissingError(std::string("nobody serves ") + method);
}

}  // namespace

// The base class is built first, so its text reads the parameters before they are moved into the
// members. Method "openFile" with code "E1" gives "openFile failed: E1"; a message "denied" adds
// ": denied".
NativeMethodError::NativeMethodError(std::string method, std::string code,
                                     std::optional<std::string> message)
    : std::runtime_error(method + " failed: " + code + (message ? ": " + *message : "")),
      method_(std::move(method)),
      code_(std::move(code)),
      message_(std::move(message)) {}

void setNativeMessenger(std::shared_ptr<channel::BinaryMessenger> messenger) {
  std::lock_guard lock(gMessengerMutex);
  gMessenger = std::move(messenger);
}

asio::awaitable<std::optional<channel::MethodResponse>> invokeNativeMethodWithin(
    std::string method, channel::EncodableValue arguments,
    std::optional<std::chrono::milliseconds> limit) {
  auto messenger = currentMessenger();
  if (!messenger) throw NativeMethodMissingError("no native messenger is installed");
  auto executor = co_await asio::this_coro::executor;
  // The initiation is named before it is awaited (see onPool in platform/async/app_loop.hpp).
  auto initiation = [&](auto handler) {
    // Shared by the timer's handler and the reply's handler, so it lives until both have let go of
    // it.
    auto call = std::make_shared<PendingCall>(executor, ReplyHandler(std::move(handler)));
    if (limit) {
      call->timer.expires_after(*limit);
      // Cancelling the timer ends the wait with an error code, which is ignored; only a real
      // expiry completes the call with none.
      call->timer.async_wait([call](const boost::system::error_code& ec) {
        if (!ec) call->complete(std::nullopt);
      });
    }
    channel::MethodChannel channel(*messenger, kNativeChannelName);
    // The reply may come on any thread; the timer is touched only on the caller's executor.
    // The reference travels with the reply, so the call (and its timer) is never let go
    // on the replying thread.
    channel.invokeMethod(method, arguments,
                         [call](const channel::MethodResponse& response) mutable {
                           // The reference is moved away below, so a repeated reply finds null
                           // here and does nothing.
                           if (!call) return;
                           // Copied out before `call` is moved into the lambda, because the order
                           // in which function arguments are evaluated is not fixed.
                           auto home = call->executor;
                           postAcross(home, [call = std::move(call), response] {
                             call->timer.cancel();
                             call->complete(response);
                           });
                         });
  };
  auto pending = asio::async_initiate<decltype(asio::use_awaitable),
                                      void(std::optional<channel::MethodResponse>)>(
      initiation, asio::use_awaitable);
  co_return co_await std::move(pending);
}

asio::awaitable<channel::EncodableValue> invokeNativeMethod(std::string method,
                                                            channel::EncodableValue arguments) {
  // Without a limit only a reply can complete the call, so the response is dereferenced unchecked.
  // `method` is copied rather than moved because the exceptions below name it.
  auto response = co_await invokeNativeMethodWithin(method, std::move(arguments), std::nullopt);
  switch (response->kind) {
    case channel::MethodResponse::Kind::success:
      co_return std::move(response->value);
    case channel::MethodResponse::Kind::error:
      throw NativeMethodError(method, response->errorCode, response->errorMessage);
    case channel::MethodResponse::Kind::notImplemented:
      break;
  }
  throw NativeMethodMissingError("nobody serves " + method);
}

asio::awaitable<bool> callIsFileHidden(std::string path) {
  auto reply = co_await invokeNativeMethod("isFileHidden", pathArguments(std::move(path)));
  co_return isTrue(reply);
}

asio::awaitable<bool> openFile(std::string path) {
  return callShell("openFile", std::move(path));
}

asio::awaitable<bool> revealFile(std::string path) {
  return callShell("revealFile", std::move(path));
}

void setUrlOpener(UrlOpener opener) {
  std::lock_guard lock(gMessengerMutex);
  gUrlOpener = std::move(opener);
}

asio::awaitable<bool> openUrl(std::string url) {
  UrlOpener opener;
  {
    std::lock_guard lock(gMessengerMutex);
    // The copy lives in this coroutine's frame, so the opener outlasts its own awaitable even if
    // setUrlOpener replaces it meanwhile.
    opener = gUrlOpener;
  }
  if (!opener) throw NativeMethodMissingError("no URL opener is installed");
  co_return co_await opener(std::move(url));
}

}  // namespace qv
