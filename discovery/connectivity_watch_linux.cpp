#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/basic_raw_socket.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/generic/raw_protocol.hpp>

#include "discovery/connectivity_watch.hpp"
#include "discovery/ipv4_address.hpp"
#include "platform/logger/logger.hpp"

namespace qv {
namespace {

// Room for one batch of rtnetlink messages; a longer batch is cut, which only matters for
// its content, and the content is not read.
constexpr std::size_t kNetlinkBuffer = 16384;

using Netlink = asio::generic::raw_protocol;

struct Watch {
  Watch(asio::any_io_executor executor, std::function<void()> callback)
      : socket(executor, Netlink(AF_NETLINK, NETLINK_ROUTE)), changed(std::move(callback)) {}
  asio::basic_raw_socket<Netlink> socket;
  std::function<void()> changed;
  std::array<unsigned char, kNetlinkBuffer> buffer{};
  bool stopped = false;
};

void receiveNext(const std::shared_ptr<Watch>& watch) {
  watch->socket.async_receive(
      asio::buffer(watch->buffer), [watch](boost::system::error_code error, std::size_t) {
        if (watch->stopped || error == asio::error::operation_aborted) return;
        // An overrun (ENOBUFS) lost messages, which still means that something changed.
        if (!error || error.value() == ENOBUFS) watch->changed();
        if (error && error.value() != ENOBUFS) {
          log::Logger("NetworkInfo").warning("Network change events stopped", error.message());
          return;
        }
        receiveNext(watch);
      });
}

// Ends the watch when the subscriber lets go; the pending receive owns the socket, so it
// never outlives the executor it was made on.
struct WatchHandle {
  std::weak_ptr<Watch> watch;
  ~WatchHandle() {
    if (auto alive = watch.lock()) {
      alive->stopped = true;
      boost::system::error_code ignored;
      alive->socket.close(ignored);
    }
  }
};

bool isWireless(const std::filesystem::path& sysClassNet, const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(sysClassNet / name / "wireless", ec) ||
         std::filesystem::exists(sysClassNet / name / "phy80211", ec);
}

}  // namespace

std::shared_ptr<void> watchConnectivity(asio::any_io_executor executor,
                                        std::function<void()> changed) {
  auto watch = std::make_shared<Watch>(executor, std::move(changed));
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
  watch->socket.bind(Netlink::endpoint(&local, sizeof local));
  receiveNext(watch);
  auto handle = std::make_shared<WatchHandle>();
  handle->watch = watch;
  return handle;
}

std::optional<std::string> wifiAddressFrom(const std::vector<PlatformInterface>& interfaces,
                                           const std::filesystem::path& sysClassNet) {
  for (const auto& entry : interfaces) {
    // Interface names from the kernel never hold "/", but the path must stay in sysfs.
    if (entry.name.empty() || entry.name.find('/') != std::string::npos || entry.name == "." ||
        entry.name == "..") {
      continue;
    }
    if (!isWireless(sysClassNet, entry.name)) continue;
    for (const auto& address : entry.addresses) {
      if (isPrivateIPv4(address)) return address;
    }
  }
  return std::nullopt;
}

}  // namespace qv
