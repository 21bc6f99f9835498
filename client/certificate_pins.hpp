#pragma once
// The expected and observed certificate fingerprints per host and port. Peers use
// self-signed certificates, so the fingerprint is the only thing that tells a paired device
// from an impostor at its address: callers register what they expect shortly before they
// connect, and every handshake is judged here and leaves the fingerprint it showed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/state/provider_container.hpp"

namespace qv {

inline constexpr std::chrono::seconds kPinLifetime{120};
inline constexpr std::size_t kObservedFingerprintCapacity = 256;

// Host lower-cased, ":" and the port in decimal ("192.168.1.20:41288").
std::string hostPortKey(std::string_view host, std::int64_t port);

// Lower-case hexadecimal SHA-1 of the certificate's DER bytes (40 characters).
std::string certificateFingerprintHex(std::span<const unsigned char> der);

// PEM texts from the base64 bodies of the stored identity.
std::string certificatePem(std::string_view body);
std::string privateKeyPem(std::string_view body);

class CertificatePinRegistry {
 public:
  using Clock = std::chrono::system_clock;
  using Now = std::function<Clock::time_point()>;

  explicit CertificatePinRegistry(Now now = &Clock::now) : now_(std::move(now)) {}

  // Expects `fingerprint` at host and port for the next 120 s (renewed when present).
  void expectFingerprint(std::string_view fingerprint, std::string_view host, std::int64_t port);
  std::optional<std::string> observedFingerprint(std::string_view host, std::int64_t port) const;
  void pruneExpiredPins();
  // The decision for one presented server certificate: records it as observed, then
  // accepts it when nothing unexpired is expected there or when it is one of the expected.
  bool verifyPeerCertificate(std::span<const unsigned char> der, std::string_view host,
                             std::int64_t port);

  // For diagnostics and tests.
  bool hasExpectations(std::string_view host, std::int64_t port) const;
  std::size_t observedCount() const { return observed_.size(); }

 private:
  void recordObservedFingerprint(const std::string& key, const std::string& fingerprint);

  Now now_;
  std::map<std::string, std::map<std::string, Clock::time_point>> expected_;
  std::map<std::string, std::string> observed_;
};

// The application's one registry, never persisted.
inline const Provider<CertificatePinRegistry> certificatePinsProvider{
    "certificatePinsProvider",
    [](ProviderContainer&) { return std::make_shared<CertificatePinRegistry>(); }};

}  // namespace qv
