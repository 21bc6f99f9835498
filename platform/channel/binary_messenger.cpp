/*
 * Delivers a message by calling the channel's handler directly, so the handler runs before send
 * returns.
 */
#include "platform/channel/binary_messenger.hpp"

#include <memory>

namespace qv::channel {

void LocalMessenger::send(const std::string& channel, const Bytes& message, BinaryReply reply) {
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) {
    if (reply) reply({});
    return;
  }
  // A copy: the handler may replace itself while it runs.
  BinaryMessageHandler handler = it->second;
  // The handler can call this wrapper even if the sender gave no reply; calling an empty
  // std::function would throw.
  handler(message, [reply = std::move(reply)](const Bytes& answer) {
    if (reply) reply(answer);
  });
}

void LocalMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

}  // namespace qv::channel
