#pragma once
// Small stateless wrappers around operating-system services: the platform descriptor, the
// network interface address record, random identifiers and a delay. The calls of the
// native method channel are in records/native_channel.hpp.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel/encodable_value.hpp"
#include "records/enums.hpp"

namespace qv {

// The platform this build runs on. The product is the Windows build on every host.
struct PlatformInfo {
  DeviceType deviceType = DeviceType::windows;
  std::string name = "Windows";
  bool operator==(const PlatformInfo&) const = default;
};

// Device type windows and name "Windows" on every host.
boost::asio::awaitable<PlatformInfo> currentPlatformInfo();

// True on Windows, macOS and Linux; always true in this build.
constexpr bool isDesktop() {
  return true;
}

// One IPv4 address of one network interface.
struct NetworkInterfaceAddress {
  std::string address;  // dotted IPv4
  std::string interfaceName;
  std::int64_t interfaceIndex = 0;
  std::optional<std::int64_t> prefixLength;  // none when the source does not give it
  bool isUp = false;
  bool isPreferred = false;
  bool operator==(const NetworkInterfaceAddress&) const = default;
};

class InterfaceAddressDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One element of the reply of "getNetworkInterfaceAddresses": a map with "address",
// "interfaceName" (texts), "interfaceIndex", "prefixLength" (integers), "isUp" and
// "isPreferred" (booleans). A missing key or a value of another type fails.
NetworkInterfaceAddress decodeInterfaceAddress(const channel::EncodableValue& map);

// "192.168.1.20/24 (Ethernet #7, up: true, preferred: true)"; an absent prefix as null.
std::string toText(const NetworkInterfaceAddress& address);

// One interface as the operating system lists it, with its IPv4 addresses.
struct PlatformInterface {
  std::string name;
  std::int64_t index = 0;
  std::vector<std::string> addresses;  // dotted IPv4
  bool operator==(const PlatformInterface&) const = default;
};

// The operating system's own interface list (getifaddrs), in its order; std::system_error
// when it cannot be read.
std::vector<PlatformInterface> platformInterfaceList();

// A random UUID version 4 from a cryptographically secure source: 36 lower-case
// characters in groups of 8-4-4-4-12. std::runtime_error when the source fails.
std::string generateId();

// Completes after `milliseconds` on the caller's executor.
boost::asio::awaitable<void> delayMilliseconds(std::int64_t milliseconds);

}  // namespace qv
