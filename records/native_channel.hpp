#pragma once
// The core's side of the native method channel "vantorel/windows". The desktop host (or a
// test) installs the messenger once at start-up; calls are made from the app loop and
// resume there, whichever thread the reply comes on.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/channel/binary_messenger.hpp"
#include "platform/channel/encodable_value.hpp"
#include "platform/channel/standard_codec.hpp"

namespace qv {

inline constexpr const char* kNativeChannelName = "vantorel/windows";

// The other side answered with an error reply.
class NativeMethodError : public std::runtime_error {
 public:
  NativeMethodError(std::string method, std::string code, std::optional<std::string> message);
  const std::string& method() const { return method_; }
  const std::string& code() const { return code_; }
  const std::optional<std::string>& errorMessage() const { return message_; }

 private:
  std::string method_;
  std::string code_;
  std::optional<std::string> message_;
};

// Nobody serves the method (no messenger, no handler, or a not-implemented reply).
class NativeMethodMissingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Installs (or, with null, removes) the messenger that carries the channel.
void setNativeMessenger(std::shared_ptr<channel::BinaryMessenger> messenger);

// The raw reply, or none when `limit` passed first (no limit: waits for the reply).
// NativeMethodMissingError when no messenger is installed.
boost::asio::awaitable<std::optional<channel::MethodResponse>> invokeNativeMethodWithin(
    std::string method, channel::EncodableValue arguments,
    std::optional<std::chrono::milliseconds> limit);

// The success value; NativeMethodError for an error reply, NativeMethodMissingError when
// nobody serves the method.
boost::asio::awaitable<channel::EncodableValue> invokeNativeMethod(
    std::string method, channel::EncodableValue arguments = {});

// Whether the file system marks the entry hidden; no reply counts as false. Error replies
// (an empty path) reach the caller as NativeMethodError.
boost::asio::awaitable<bool> callIsFileHidden(std::string path);
// Hands the file to its default application: true when that worked. Waits at most 5 s
// (then false); an error reply is false; a missing handler reaches the caller.
boost::asio::awaitable<bool> openFile(std::string path);
// Shows the file selected in the file manager; limits as openFile.
boost::asio::awaitable<bool> revealFile(std::string path);

// How the platform opens a URL with its default handler; the desktop host installs it
// (the call must reach the UI thread there). Answers the platform's own result.
using UrlOpener = std::function<boost::asio::awaitable<bool>(std::string url)>;
void setUrlOpener(UrlOpener opener);
// NativeMethodMissingError when no opener is installed.
boost::asio::awaitable<bool> openUrl(std::string url);

}  // namespace qv
