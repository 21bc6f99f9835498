#pragma once
// What the platform tells about its networks: change events (links coming and going, IPv4
// addresses added and removed) and which adapter is the Wi-Fi one.

#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/native_services.hpp"

namespace qv {

namespace asio = boost::asio;

// Calls `changed` on `executor` for every batch of link or IPv4 address messages from the
// kernel (rtnetlink), whatever they say. Watching ends when the handle goes. Throws when
// the kernel socket cannot be opened.
std::shared_ptr<void> watchConnectivity(asio::any_io_executor executor,
                                        std::function<void()> changed);

// The first private IPv4 address of an interface that sysfs marks as wireless (a "wireless"
// or "phy80211" entry in its folder under `sysClassNet`).
std::optional<std::string> wifiAddressFrom(const std::vector<PlatformInterface>& interfaces,
                                           const std::filesystem::path& sysClassNet);

inline const std::filesystem::path kSysClassNet = "/sys/class/net";

}  // namespace qv
