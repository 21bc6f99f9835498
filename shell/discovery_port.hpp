#pragma once
// What the shell needs of discovery (nearby devices, multicast DNS, UDP announcements,
// scans and the local network state), as one small interface. Discovery implements it; until
// it is wired in, `IdleDiscovery` stands in and does nothing.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"

namespace qv::shell {

namespace asio = boost::asio;

// This computer's private IPv4 addresses, the preferred one first.
struct NetworkState {
  std::vector<std::string> localIps;
  bool initialized = false;
  bool operator==(const NetworkState&) const = default;
};

class DiscoveryPort {
 public:
  virtual ~DiscoveryPort() = default;

  virtual StateNotifier<NetworkState>& networkState() = 0;
  // Recomputes the network state; completes when it has been replaced.
  virtual asio::awaitable<void> refreshNetworkState() = 0;

  // Multicast DNS.
  virtual asio::awaitable<void> stopAdvertising() = 0;
  virtual asio::awaitable<void> stopBrowsing() = 0;
  virtual asio::awaitable<void> advertise(int port) = 0;
  virtual asio::awaitable<void> startBrowsing() = 0;

  // Nearby devices: (re)starts the UDP listener when discoverable and enabled; answers
  // whether it is on.
  virtual asio::awaitable<bool> restartMulticast() = 0;
  virtual asio::awaitable<void> quickCheck(bool force) = 0;
  virtual asio::awaitable<void> announceExit() = 0;
  virtual bool discoverable() const = 0;

  // Scans.
  virtual asio::awaitable<void> smartScan(bool light, bool force) = 0;
  virtual asio::awaitable<void> quickScan(bool force) = 0;
};

// Discovery that finds nothing and sends nothing.
class IdleDiscovery : public DiscoveryPort {
 public:
  StateNotifier<NetworkState>& networkState() override { return network_; }
  asio::awaitable<void> refreshNetworkState() override;
  asio::awaitable<void> stopAdvertising() override { co_return; }
  asio::awaitable<void> stopBrowsing() override { co_return; }
  asio::awaitable<void> advertise(int) override { co_return; }
  asio::awaitable<void> startBrowsing() override { co_return; }
  asio::awaitable<bool> restartMulticast() override { co_return false; }
  asio::awaitable<void> quickCheck(bool) override { co_return; }
  asio::awaitable<void> announceExit() override { co_return; }
  bool discoverable() const override { return true; }
  asio::awaitable<void> smartScan(bool, bool) override { co_return; }
  asio::awaitable<void> quickScan(bool) override { co_return; }

 private:
  StateNotifier<NetworkState> network_;
};

inline const Provider<DiscoveryPort> discoveryPortProvider{
    "discoveryPortProvider", [](ProviderContainer&) -> std::shared_ptr<DiscoveryPort> {
      return std::make_shared<IdleDiscovery>();
    }};

}  // namespace qv::shell
