#pragma once
// This computer's private IPv4 addresses (Wi-Fi first, ".1" addresses last) and the list of
// addresses whose /24 networks may be scanned, recomputed 400 ms after connectivity changes.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/native_services.hpp"
#include "records/network_state.hpp"

namespace qv {

namespace asio = boost::asio;

inline constexpr std::chrono::milliseconds kConnectivityDebounce{400};

bool isScanUsableAddress(const NetworkInterfaceAddress& address);

std::vector<std::string> orderLocalAddresses(const std::vector<std::string>& addresses,
                                             const std::optional<std::string>& preferred);

struct LocalAddressLists {
  std::vector<std::string> local;
  std::vector<std::string> scan;
};

// Where the addresses come from; each may throw (the computation logs and goes on).
struct NetworkSources {
  std::function<asio::awaitable<std::optional<std::string>>()> wifiAddress;
  std::function<asio::awaitable<std::vector<NetworkInterfaceAddress>>()> interfaceAddresses;
  // Starts reporting connectivity changes on the executor; watching ends with the handle.
  // Absent: no change events (the state then changes only on refresh).
  std::function<std::shared_ptr<void>(asio::any_io_executor, std::function<void()>)> watchChanges;
};

asio::awaitable<LocalAddressLists> collectLocalAddresses(const NetworkSources& sources);

// The platform's sources: the Wi-Fi adapter's address by sysfs, the native channel's adapter
// list where it answers, else getifaddrs, and change events from rtnetlink.
NetworkSources platformNetworkSources();

class NetworkStateNotifier : public StateNotifier<NetworkState> {
 public:
  NetworkStateNotifier(asio::any_io_executor executor, NetworkSources sources);
  ~NetworkStateNotifier() override;

  // The initial action: subscribes to connectivity changes (once), then recomputes.
  asio::awaitable<void> refresh();
  asio::awaitable<void> recompute();
  // A connectivity change: recomputes once, 400 ms after the last of a burst.
  void connectivityChanged();

  const std::vector<std::string>& legacyScanList() const { return legacyScanList_; }
  std::uint64_t generation() const { return generation_; }

 private:
  asio::any_io_executor executor_;
  NetworkSources sources_;
  std::vector<std::string> legacyScanList_;
  std::shared_ptr<asio::steady_timer> debounce_;
  std::shared_ptr<void> changeSubscription_;
  // Only the newest computation's result is kept, whatever order they finish in.
  std::uint64_t generation_ = 0;
};

extern const Provider<NetworkStateNotifier> networkStateProvider;

}  // namespace qv
