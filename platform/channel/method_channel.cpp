/*
 * Turns method calls and their answers into byte messages and back on top of a messenger. An
 * outgoing call is encoded and sent with a reply function that decodes the answer; an incoming one
 * is decoded and passed to the handler with an answer object. Decoding failures on either side
 * become error responses instead of exceptions.
 */
#include "platform/channel/method_channel.hpp"

namespace qv::channel {

MethodResult::~MethodResult() {
  if (!answered_) notImplemented();
}

void MethodResult::send(const Bytes& bytes) {
  if (answered_) return;
  // Set before the reply runs, so another answer given from inside it is dropped.
  answered_ = true;
  if (reply_) reply_(bytes);
}

void MethodResult::success(const EncodableValue& value) {
  // Encoding comes first: if it throws, the object still counts as unanswered and can send
  // something else.
  send(method_codec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
  send(method_codec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() {
  // An empty message is the not-implemented reply; decodeEnvelope reads it that way.
  send({});
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodResponseCallback onResponse) const {
  Bytes message = method_codec::encodeMethodCall({method, arguments});
  BinaryReply reply;
  if (onResponse) {
    reply = [onResponse = std::move(onResponse)](const Bytes& bytes) {
      MethodResponse response;
      try {
        response = method_codec::decodeEnvelope(bytes);
      } catch (const CodecError& e) {
        response = MethodResponse::error(kMalformedReplyCode, e.what());
      }
      onResponse(response);
    };
  }
  messenger_->send(name_, message, std::move(reply));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](const Bytes& message, BinaryReply reply) {
        // Created before decoding, so that a malformed call can be answered with an error too.
        auto result = std::make_unique<MethodResult>(std::move(reply));
        MethodCall call;
        try {
          call = method_codec::decodeMethodCall(message);
        } catch (const CodecError& e) {
          result->error(kMalformedCallCode, e.what());
          return;
        }
        handler(call, std::move(result));
      });
}

}  // namespace qv::channel
