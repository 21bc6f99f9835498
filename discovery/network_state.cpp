/*
 * Works out which private IPv4 addresses this device has and which of them suit a subnet scan, and
 * publishes the former as state. A refresh subscribes to connectivity changes if it has not yet,
 * then recomputes; a change restarts a debounce timer whose expiry runs the same recomputation. A
 * computation reads the Wi-Fi address and the interface list, filters and orders them, and is
 * dropped if a later one has started meanwhile. The scan list is kept beside the state, so a
 * change in it alone publishes nothing.
 */
#include "discovery/network_state.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>

#include "discovery/connectivity_watch.hpp"
#include "discovery/discovery_executor.hpp"
#include "discovery/ipv4_address.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "records/native_channel.hpp"

namespace qv {
namespace {

constexpr std::int64_t kHostPrefixLength = 32;
constexpr std::string_view kInterfaceMethod = "getNetworkInterfaceAddresses";

const log::Logger& logger() {
  static const log::Logger instance("NetworkInfo");
  return instance;
}

std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + "]";
}

bool endsInOne(const std::string& address) {
  return address.ends_with(".1");
}

std::vector<NetworkInterfaceAddress> fromPlatformList() {
  std::vector<NetworkInterfaceAddress> out;
  for (const auto& entry : platformInterfaceList()) {
    for (const auto& address : entry.addresses) {
      out.push_back({address, entry.name, entry.index, std::nullopt, true, true});
    }
  }
  return out;
}

// Tries the native channel first and uses the platform list when that throws or replies with
// something other than a list. One entry that fails to decode discards the whole native reply,
// while an empty list is accepted as it is.
asio::awaitable<std::vector<NetworkInterfaceAddress>> listInterfaceAddresses() {
  try {
    auto pending = invokeNativeMethod(std::string(kInterfaceMethod));
    const auto reply = co_await std::move(pending);
    if (const auto* list = reply.as<channel::EncodableList>()) {
      std::vector<NetworkInterfaceAddress> out;
      for (const auto& item : *list) out.push_back(decodeInterfaceAddress(item));
      co_return out;
    }
  } catch (const std::exception&) {
    // Missing method, an error reply or a map that does not decode: the platform list.
  }
  co_return fromPlatformList();
}

}  // namespace

// An unset prefix length compares unequal to 32, so entries from the platform list, which carry
// none, pass. A /32 covers just its own address and leaves no neighbours to scan.
bool isScanUsableAddress(const NetworkInterfaceAddress& address) {
  return address.isUp && address.isPreferred && address.prefixLength != kHostPrefixLength;
}

std::vector<std::string> orderLocalAddresses(const std::vector<std::string>& addresses,
                                             const std::optional<std::string>& preferred) {
  std::vector<std::string> list;
  std::optional<std::string> favoured;
  if (preferred) {
    if (addresses.empty()) return {*preferred};
    std::set<std::string> seen;
    std::vector<std::string> all{*preferred};
    all.insert(all.end(), addresses.begin(), addresses.end());
    for (const auto& address : all) {
      if (seen.insert(address).second) list.push_back(address);
    }
    if (!endsInOne(*preferred)) favoured = preferred;
  } else {
    list = addresses;
  }
  const auto rank = [&favoured](const std::string& address) {
    if (favoured && address == *favoured) return 0;
    return endsInOne(address) ? 2 : 1;
  };
  std::stable_sort(list.begin(), list.end(),
                   [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return list;
}

asio::awaitable<LocalAddressLists> collectLocalAddresses(const NetworkSources& sources) {
  std::optional<std::string> wifi;
  try {
    if (sources.wifiAddress) {
      auto pending = sources.wifiAddress();
      wifi = co_await std::move(pending);
    }
  } catch (const std::exception& error) {
    logger().warning("Failed to get wifi IP", error.what());
  }
  // Must happen before the ordering, which adds the preferred address to a list even when no
  // interface reports it.
  if (wifi && !isPrivateIPv4(*wifi)) wifi.reset();

  std::vector<NetworkInterfaceAddress> interfaces;
  try {
    auto pending = sources.interfaceAddresses();
    interfaces = co_await std::move(pending);
  } catch (const std::exception& error) {
    logger().info(std::string("Failed to get network interfaces: ") + error.what());
  }

  std::vector<NetworkInterfaceAddress> usable;
  std::vector<std::string> ignored;
  for (const auto& entry : interfaces) {
    if (!isPrivateIPv4(entry.address)) continue;
    // An address that is up and preferred but has a /32 prefix lands in both lists: it stays a
    // local address and is logged as ignored for scanning.
    if (entry.isUp && entry.isPreferred) usable.push_back(entry);
    if (!isScanUsableAddress(entry)) ignored.push_back(toText(entry));
  }
  if (!ignored.empty()) {
    logger().info("Ignoring automatic legacy scan addresses: " + listText(ignored));
  }
  std::vector<std::string> usableAddresses;
  std::vector<std::string> scanCandidates;
  bool wifiNotScannable = false;
  for (const auto& entry : usable) {
    usableAddresses.push_back(entry.address);
    if (isScanUsableAddress(entry)) {
      scanCandidates.push_back(entry.address);
    } else if (wifi && entry.address == *wifi) {
      wifiNotScannable = true;
    }
  }
  LocalAddressLists lists;
  lists.local = orderLocalAddresses(usableAddresses, wifi);
  std::optional<std::string> scanPreferred;
  if (!wifiNotScannable) scanPreferred = wifi;
  lists.scan = orderLocalAddresses(scanCandidates, scanPreferred);
  co_return lists;
}

namespace {
asio::awaitable<std::optional<std::string>> platformWifiAddress() {
  co_return wifiAddressFrom(platformInterfaceList(), kSysClassNet);
}
}  // namespace

NetworkSources platformNetworkSources() {
  NetworkSources sources;
  sources.wifiAddress = [] { return platformWifiAddress(); };
  sources.interfaceAddresses = [] { return listInterfaceAddresses(); };
  sources.watchChanges = &watchConnectivity;
  return sources;
}

NetworkStateNotifier::NetworkStateNotifier(asio::any_io_executor executor, NetworkSources sources)
    : executor_(executor), sources_(std::move(sources)) {}

// A pending debounce ends with an error and so never reaches the notifier that is gone.
NetworkStateNotifier::~NetworkStateNotifier() {
  if (debounce_) debounce_->cancel();
}

asio::awaitable<void> NetworkStateNotifier::refresh() {
  // Subscribing before the computation means a change during it still triggers another. After a
  // failed subscription the field stays empty, so the next refresh tries again.
  if (!changeSubscription_ && sources_.watchChanges) {
    try {
      changeSubscription_ = sources_.watchChanges(executor_, [this] { connectivityChanged(); });
    } catch (const std::exception& error) {
      logger().warning("Failed to watch network changes", error.what());
    }
  }
  co_await recompute();
}

asio::awaitable<void> NetworkStateNotifier::recompute() {
  const std::uint64_t mine = ++generation_;
  auto pending = collectLocalAddresses(sources_);
  auto lists = co_await std::move(pending);
  // A later computation started meanwhile: its result is the newer one.
  if (mine != generation_) co_return;
  legacyScanList_ = lists.scan;
  logger().info("Network state: " + listText(lists.local) +
                ", legacy scan: " + listText(lists.scan));
  // The initialized test lets a first result through even when it is empty and equals the initial
  // list; later equal results do not publish again.
  if (state().initialized && state().localIps == lists.local) co_return;
  NetworkState next;
  next.localIps = std::move(lists.local);
  next.initialized = true;
  setState(std::move(next));
}

void NetworkStateNotifier::connectivityChanged() {
  if (debounce_) debounce_->cancel();
  auto timer = std::make_shared<asio::steady_timer>(executor_, kConnectivityDebounce);
  debounce_ = timer;
  timer->async_wait([this, timer](boost::system::error_code error) {
    // Cancelling cannot recall a completion already queued without an error, so the identity check
    // stops a replaced timer from recomputing early.
    if (error || debounce_ != timer) return;
    debounce_.reset();
    spawnDetached(executor_, "recompute the network state", recompute());
  });
}

const Provider<NetworkStateNotifier> networkStateProvider{
    "networkStateProvider", [](ProviderContainer& container) {
      auto notifier = std::make_shared<NetworkStateNotifier>(
          container.read(discoveryExecutorProvider).executor, platformNetworkSources());
      // Starts with refresh rather than recompute, because only refresh subscribes to connectivity
      // changes.
      spawnDetached(container.read(discoveryExecutorProvider).executor,
                    "compute the first network state", notifier->refresh());
      return notifier;
    }};

}  // namespace qv
