#pragma once
// A method channel on a binary messenger with the standard method codec: calls by name
// with one argument value; replies of success, error or "not implemented".

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/channel/binary_messenger.hpp"
#include "platform/channel/standard_codec.hpp"

namespace qv::channel {

// Code of the error reply sent for a message that is not a well-formed method call, and
// the one handed to callers whose reply could not be decoded.
inline constexpr const char* kMalformedCallCode = "malformed-call";
inline constexpr const char* kMalformedReplyCode = "malformed-reply";

// The answer object of one incoming call. Only the first answer is sent; one that is
// dropped unanswered sends the not-implemented reply, so no caller waits forever.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const EncodableValue& value = {});
  void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue& details = {});
  void notImplemented();
  bool answered() const { return answered_; }

 private:
  void send(const Bytes& bytes);
  BinaryReply reply_;
  bool answered_ = false;
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
using MethodResponseCallback = std::function<void(const MethodResponse& response)>;

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name)
      : messenger_(&messenger), name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // `onResponse` runs once with the decoded reply; a reply that cannot be decoded arrives
  // as the error kMalformedReplyCode.
  void invokeMethod(const std::string& method, const EncodableValue& arguments,
                    MethodResponseCallback onResponse = {}) const;
  // The handler stays with the messenger after this object is gone; an empty one removes it.
  void setMethodCallHandler(MethodCallHandler handler) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

}  // namespace qv::channel
