#pragma once
// The info and hello probes: HTTPS requests to a peer's discovery routes whose reply becomes
// a Device only when the claimed, the expected and the presented fingerprints agree.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "discovery/discovery_environment.hpp"
#include "platform/state/provider_container.hpp"
#include "records/device.hpp"
#include "records/pairing_records.hpp"

namespace qv {

Device deviceFromRegisterDto(const RegisterDto& reply, const std::string& ip, std::int64_t port);

class PeerProbeClient {
 public:
  virtual ~PeerProbeClient() = default;
  // Never raise: a peer that does not answer as expected gives none.
  virtual asio::awaitable<std::optional<Device>> probeInfoRequest(
      bool announce, std::string ip, std::int64_t port,
      std::optional<std::string> expectedFingerprint) = 0;
  virtual asio::awaitable<std::optional<Device>> helloRequest(
      std::optional<std::string> expectedFingerprint, std::string ip, std::int64_t port) = 0;
};

// The probe client over the application's probe HTTPS client and certificate pin registry.
std::shared_ptr<PeerProbeClient> makeHttpProbeClient(ProviderContainer& container,
                                                     std::shared_ptr<DiscoveryEnvironment> env);

extern const Provider<PeerProbeClient> peerProbeClientProvider;

}  // namespace qv
