#pragma once
// The few things the host reads from the rest of the core (settings, identity, network
// log, identifiers, the single-instance token), behind one registry entry so that the
// routes can be exercised with a scripted stand-in.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "platform/state/provider_container.hpp"

namespace qv {

// The settings the server and its pairing routes consult.
struct HostSettings {
  std::string deviceName;
  int port = 0;
  bool mdnsScan = true;
  bool blockUnpaired = false;
  bool defaultAllowWrite = true;
};

// This device's TLS identity as stored: certificate and private key (PEM or base64 DER
// body) and the certificate's fingerprint.
struct HostIdentity {
  std::string certificate;
  std::string privateKey;
  std::string fingerprint;
};

class HostServices {
 public:
  virtual ~HostServices() = default;
  virtual HostSettings settings() = 0;
  virtual HostIdentity identity() = 0;
  // One line of the network event log.
  virtual void addNetworkLog(std::string line) = 0;
  // The per-user secret that a second instance presents to the show route.
  virtual boost::asio::awaitable<std::string> singleInstanceToken() = 0;
  // A random UUID version 4 (with dashes).
  virtual std::string generateId() = 0;
};

// Built on first read over the settings, security-context, network-log and preference
// entries.
extern const Provider<HostServices> hostServicesProvider;

inline HostSettings readHostSettings(ProviderContainer& c) {
  return c.read(hostServicesProvider).settings();
}
inline HostIdentity readHostIdentity(ProviderContainer& c) {
  return c.read(hostServicesProvider).identity();
}
inline void addHostNetworkLog(ProviderContainer& c, std::string line) {
  c.read(hostServicesProvider).addNetworkLog(std::move(line));
}
// A new pairing identifier: 32 lower-case hexadecimal digits.
std::string newPairingIdentifier(ProviderContainer& c);

}  // namespace qv
