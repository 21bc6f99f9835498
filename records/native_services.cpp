/*
 * Independent helpers over operating-system and library services, with no state shared between
 * them. Interface addresses come in two forms: decodeInterfaceAddress checks a map received from
 * the native side field by field, while platformInterfaceList asks the system itself and groups
 * its entries by interface. The rest supply the platform record, random identifiers and a
 * timer-based delay.
 */
#include "records/native_services.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/rand.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <map>
#include <system_error>

namespace qv {
namespace {

constexpr std::size_t kUuidBytes = 16;

// The result refers into `map` and is valid only while the map lives. A missing key and a wrong
// type give different error texts, so the log tells them apart.
template <class T>
const T& requireField(const channel::EncodableMap& map, const char* key, const char* kind) {
  const channel::EncodableValue* value = map.find(std::string_view(key));
  if (!value) throw InterfaceAddressDecodeError(std::string("missing \"") + key + "\"");
  const T* typed = value->as<T>();
  if (!typed) {
    throw InterfaceAddressDecodeError(std::string("\"") + key + "\" is not " + kind);
  }
  return *typed;
}

std::int64_t requireInteger(const channel::EncodableMap& map, const char* key) {
  const channel::EncodableValue* value = map.find(std::string_view(key));
  if (!value) throw InterfaceAddressDecodeError(std::string("missing \"") + key + "\"");
  std::int64_t number = 0;
  if (!value->asInteger(number)) {
    throw InterfaceAddressDecodeError(std::string("\"") + key + "\" is not an integer");
  }
  return number;
}

}  // namespace

boost::asio::awaitable<PlatformInfo> currentPlatformInfo() {
  co_return PlatformInfo{};
}

// Fails at the first bad field, so a partly filled record is never returned. The prefix length is
// required here, although the record itself can do without one.
NetworkInterfaceAddress decodeInterfaceAddress(const channel::EncodableValue& value) {
  const auto* map = value.as<channel::EncodableMap>();
  if (!map) throw InterfaceAddressDecodeError("interface address is not a map");
  NetworkInterfaceAddress result;
  result.address = requireField<std::string>(*map, "address", "a text");
  result.interfaceName = requireField<std::string>(*map, "interfaceName", "a text");
  result.interfaceIndex = requireInteger(*map, "interfaceIndex");
  result.prefixLength = requireInteger(*map, "prefixLength");
  result.isUp = requireField<bool>(*map, "isUp", "a boolean");
  result.isPreferred = requireField<bool>(*map, "isPreferred", "a boolean");
  return result;
}

std::string toText(const NetworkInterfaceAddress& a) {
  return a.address + "/" + (a.prefixLength ? std::to_string(*a.prefixLength) : "null") + " (" +
         a.interfaceName + " #" + std::to_string(a.interfaceIndex) +
         ", up: " + (a.isUp ? "true" : "false") +
         ", preferred: " + (a.isPreferred ? "true" : "false") + ")";
}

std::vector<PlatformInterface> platformInterfaceList() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    throw std::system_error(errno, std::generic_category(), "getifaddrs");
  }
  std::vector<PlatformInterface> result;
  // Holds positions in `result` rather than pointers, since push_back may move the elements.
  std::map<std::string, std::size_t> positions;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    // For a new name, result.size() is the place its element is about to take; for a known name
    // the stored position stays.
    auto [it, added] = positions.try_emplace(entry->ifa_name, result.size());
    // Added before the address is looked at, so an interface without IPv4 is listed with no
    // addresses.
    if (added) {
      result.push_back(
          {entry->ifa_name, static_cast<std::int64_t>(if_nametoindex(entry->ifa_name)), {}});
    }
    // ifa_addr is null for an interface without an address.
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) {
        result[it->second].addresses.emplace_back(text);
      }
    }
  }
  ::freeifaddrs(list);
  return result;
}

std::string generateId() {
  unsigned char bytes[kUuidBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
  // Puts the version, 4, into the high four bits: 0xAB becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // Sets the top two bits to the variant 10: 0xFF becomes 0xBF, so this group starts with 8, 9, a
  // or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < kUuidBytes; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 32 digits into 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0x0F]);
  }
  return id;
}

boost::asio::awaitable<void> delayMilliseconds(std::int64_t milliseconds) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  // Zero or a negative time has already expired, so the wait ends without delay.
  timer.expires_after(std::chrono::milliseconds(milliseconds));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace qv
