#pragma once
// Named channels of byte messages between the application and its native host. A send
// carries one message and gets exactly one reply; an empty reply means that nobody on the
// other side handles the message (or the method is not implemented).

#include <functional>
#include <map>
#include <string>

#include "platform/channel/standard_codec.hpp"

namespace qv::channel {

using BinaryReply = std::function<void(const Bytes& reply)>;
using BinaryMessageHandler = std::function<void(const Bytes& message, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // `reply` may be empty when the sender wants no answer.
  virtual void send(const std::string& channel, const Bytes& message, BinaryReply reply) = 0;
  // An empty handler removes the channel's handler.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

// Delivers every message synchronously to the handler set on the same messenger: both ends
// of a channel in one process (tests, stand-in engines).
class LocalMessenger : public BinaryMessenger {
 public:
  void send(const std::string& channel, const Bytes& message, BinaryReply reply) override;
  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;
  bool hasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

 private:
  std::map<std::string, BinaryMessageHandler> handlers_;
};

}  // namespace qv::channel
