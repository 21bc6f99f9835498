#pragma once
// UDP multicast announcements: the announcer (one socket per announcement), the listener
// (started and stopped on one operation chain) and the choice of interfaces.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/nearby_devices.hpp"

namespace qv {

class OneShotEvent;

namespace asio = boost::asio;

inline constexpr std::chrono::seconds kInterfaceCacheLifetime{5};
inline constexpr std::chrono::seconds kAnnouncementInterval{10};
inline constexpr std::chrono::milliseconds kBurstPassGap{120};
inline constexpr int kBurstPasses = 3;

struct MulticastInterface {
  std::string name;
  std::int64_t index = 0;
  std::vector<std::string> addresses;  // IPv4, without loopback and link-local addresses
};

bool isUsableMulticastInterface(const MulticastInterface& candidate);

class MulticastService : public MulticastControl,
                         public std::enable_shared_from_this<MulticastService> {
 public:
  using InterfaceLister = std::function<std::vector<MulticastInterface>()>;

  // `lister` defaults to the system's interface list.
  explicit MulticastService(NearbyDevicesNotifier& nearby, InterfaceLister lister = {});
  ~MulticastService() override;

  asio::awaitable<void> sendAnnouncement(bool exit, bool force, bool burst) override;
  asio::awaitable<void> startListenerChained() override;
  asio::awaitable<bool> stopListenerChained() override;
  std::vector<MulticastInterface> listMulticastInterfaces();
  void clearInterfaceCache() override;
  bool listening() const { return listening_; }

  // Handles one datagram as if it had arrived from `senderIp`.
  asio::awaitable<void> handleAnnouncement(std::string data, std::string senderIp);

 private:
  using Signal = OneShotEvent;
  asio::awaitable<void> startListener();
  bool stopListener();
  asio::awaitable<void> readDatagrams(std::shared_ptr<asio::ip::udp::socket> socket);
  template <class Op>
  auto runMulticastOperation(Op op) -> decltype(op());

  NearbyDevicesNotifier& nearby_;
  InterfaceLister lister_;
  bool listening_ = false;
  std::shared_ptr<asio::ip::udp::socket> socket_;
  std::optional<std::vector<MulticastInterface>> interfaceCache_;
  std::optional<std::chrono::steady_clock::time_point> interfaceCacheTime_;
  std::optional<std::chrono::system_clock::time_point> lastAnnouncement_;
  std::shared_ptr<Signal> operationTail_;
};

}  // namespace qv
