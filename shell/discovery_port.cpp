#include "shell/discovery_port.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstdint>

namespace qv::shell {
namespace {

bool isPrivateIpv4(std::uint32_t hostOrder) {
  return (hostOrder >> 24) == 10 || (hostOrder >> 20) == ((172u << 4) | 1u) ||
         (hostOrder >> 16) == ((192u << 8) | 168u);
}

std::vector<std::string> privateIpv4Addresses() {
  std::vector<std::string> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (auto* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (!isPrivateIpv4(ntohl(in->sin_addr.s_addr))) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    if (std::find(found.begin(), found.end(), text) == found.end()) found.emplace_back(text);
  }
  freeifaddrs(list);
  // Router-like addresses (ending in ".1") are the least likely to be this computer's
  // address on the shared network: they go last.
  std::stable_partition(found.begin(), found.end(), [](const std::string& ip) {
    return !(ip.size() > 2 && ip.compare(ip.size() - 2, 2, ".1") == 0);
  });
  return found;
}

}  // namespace

asio::awaitable<void> IdleDiscovery::refreshNetworkState() {
  network_.setState(NetworkState{privateIpv4Addresses(), true});
  co_return;
}

}  // namespace qv::shell
