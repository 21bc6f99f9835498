/*
 * Provides the far side of a client test: a TLS server with scripted routes, the records a client
 * would hold about it, and the client's own HTTP setup. A test adds routes, calls start, and only
 * then asks for device or favorite, because both copy the port that start learns.
 */
#include "client/tests/support/client_test_support.hpp"

namespace qv::testing {

// Made once on first use and kept until the program ends, so a ScriptedPeer can hold it by
// reference.
const TestIdentity& impostorIdentity() {
  static const TestIdentity id = makeIdentity("impostor");
  return id;
}

ScriptedPeer::ScriptedPeer(asio::io_context& io, const TestIdentity& identity)
    : io_(io), identity_(identity) {}

ScriptedPeer::~ScriptedPeer() {
  // Null when the test never called start.
  if (server_) server_->stop();
}

void ScriptedPeer::start() {
  server_ = std::make_unique<http::Server>(io_.get_executor(),
                                           http::makeServerTlsContext(identity_.pem), router_);
  // Port 0 lets the system choose; the real number can be read only after the start.
  server_->start("127.0.0.1", 0);
  port_ = server_->port();
}

Device ScriptedPeer::device(const std::string& alias) const {
  Device d;
  d.ip = "127.0.0.1";
  d.port = port_;
  d.fingerprint = identity_.fingerprint;
  d.alias = alias;
  d.deviceType = DeviceType::windows;
  return d;
}

FavoriteDevice ScriptedPeer::favorite() const {
  FavoriteDevice f;
  f.id = "issued-by-client";
  f.fingerprint = identity_.fingerprint;
  f.ip = "127.0.0.1";
  f.port = port_;
  f.alias = "Peer";
  f.deviceType = DeviceType::windows;
  f.pairId = "pair-id-from-peer";
  return f;
}

void overridePeerClients(ProviderContainer& container, const TestIdentity& identity) {
  // One registry goes both into the container and to the HTTP clients, so a pin set through the
  // provider is the one the clients check.
  auto registry = std::make_shared<CertificatePinRegistry>();
  container.override(certificatePinsProvider, registry);
  auto tls = std::make_shared<http::TlsIdentity>(identity.pem);
  container.override(peerHttpProvider,
                     std::make_shared<PeerHttpClientsHolder>(makePeerHttpClients(tls, registry)));
}

}  // namespace qv::testing
