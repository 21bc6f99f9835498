#pragma once
// Types shared by the multicast DNS browser and responder.

#include <boost/asio/ip/address_v4.hpp>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mdns/dns_message.hpp"

namespace qv::mdns {

namespace asio = boost::asio;

constexpr uint16_t kMdnsPort = 5353;
constexpr const char* kMdnsGroup = "224.0.0.251";

enum class MdnsErrorCode {
  socket,       // the socket could not be opened, joined or read
  badArgument,  // a malformed service type, name or TXT entry
  resolve,      // a resolution did not complete in time
  conflict,     // a name could not be claimed after many renames
  stopped,      // the operation ended because stop() was called
};

class MdnsError : public std::runtime_error {
 public:
  MdnsError(MdnsErrorCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  MdnsErrorCode code() const { return code_; }

 private:
  MdnsErrorCode code_;
};

// One DNS-SD service instance as found on the network.
struct ServiceInfo {
  std::string instanceName;  // the instance label, e.g. "Living room PC"
  std::string serviceType;   // e.g. "_kavrel-zentrove._tcp"
  std::string hostName;      // SRV target, e.g. "quorvane-1a2b3c4d5e6f.local"; empty until known
  uint16_t port = 0;
  std::vector<asio::ip::address_v4> addresses;
  std::map<std::string, std::string> txt;  // keys lower-cased, first occurrence wins
  bool operator==(const ServiceInfo&) const = default;
};

enum class BrowseEventKind {
  started,
  found,
  resolved,
  updated,
  resolveFailed,
  lost,
  stopped,
  error
};

struct BrowseEvent {
  BrowseEventKind kind = BrowseEventKind::found;
  ServiceInfo service;  // for found, resolved, updated, resolveFailed, lost
  std::string error;    // for error and resolveFailed
  MdnsErrorCode errorCode = MdnsErrorCode::socket;
};

// A service to advertise. TXT entries keep their order on the wire.
struct ServiceRegistration {
  std::string instanceName;
  std::string serviceType;
  uint16_t port = 0;
  TxtEntries txt;
};

enum class AdvertiseEventKind {
  nameConflict,  // another responder holds `name`; a rename follows
  renamed,       // the service is advertised again under `name`
  error,         // the socket failed; the service is no longer advertised
};

struct AdvertiseEvent {
  AdvertiseEventKind kind = AdvertiseEventKind::nameConflict;
  std::string name;
  std::string error;
  MdnsErrorCode errorCode = MdnsErrorCode::socket;
};

}  // namespace qv::mdns
