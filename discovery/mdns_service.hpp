#pragma once
// What discovery calls of multicast DNS: browse and advertise. The real service is built
// on platform/mdns; `NoMdnsService` stands in until it is registered.

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "platform/state/provider_container.hpp"

namespace qv {

namespace asio = boost::asio;

class MdnsService {
 public:
  virtual ~MdnsService() = default;
  virtual asio::awaitable<void> startBrowsing() = 0;
  virtual asio::awaitable<void> stopBrowsing() = 0;
  virtual asio::awaitable<void> advertise(int port) = 0;
  virtual asio::awaitable<void> stopAdvertising() = 0;
};

class NoMdnsService : public MdnsService {
 public:
  asio::awaitable<void> startBrowsing() override { co_return; }
  asio::awaitable<void> stopBrowsing() override { co_return; }
  asio::awaitable<void> advertise(int) override { co_return; }
  asio::awaitable<void> stopAdvertising() override { co_return; }
};

inline const Provider<MdnsService> mdnsServiceProvider{
    "mdnsServiceProvider", [](ProviderContainer&) -> std::shared_ptr<MdnsService> {
      return std::make_shared<NoMdnsService>();
    }};

}  // namespace qv
