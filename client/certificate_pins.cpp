#include "client/certificate_pins.hpp"

#include <algorithm>
#include <cctype>

#include "platform/http/tls_context.hpp"

namespace qv {

namespace {

constexpr std::size_t kPemLineLength = 64;

std::string lowerCased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string joinedPieces(std::string_view body, std::string_view separator) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += kPemLineLength) {
    if (at > 0) out += separator;
    out += body.substr(at, kPemLineLength);
  }
  return out;
}

}  // namespace

std::string hostPortKey(std::string_view host, std::int64_t port) {
  return lowerCased(host) + ":" + std::to_string(port);
}

std::string certificateFingerprintHex(std::span<const unsigned char> der) {
  return http::sha1Fingerprint(der);
}

std::string certificatePem(std::string_view body) {
  return "-----BEGIN CERTIFICATE-----\n" + joinedPieces(body, "\r\n") +
         "\n-----END CERTIFICATE-----";
}

std::string privateKeyPem(std::string_view body) {
  return "-----BEGIN RSA PRIVATE KEY-----\n" + joinedPieces(body, "\n") +
         "\n-----END RSA PRIVATE KEY-----";
}

void CertificatePinRegistry::expectFingerprint(std::string_view fingerprint, std::string_view host,
                                               std::int64_t port) {
  pruneExpiredPins();
  expected_[hostPortKey(host, port)][lowerCased(fingerprint)] = now_() + kPinLifetime;
}

std::optional<std::string> CertificatePinRegistry::observedFingerprint(std::string_view host,
                                                                       std::int64_t port) const {
  const auto found = observed_.find(hostPortKey(host, port));
  if (found == observed_.end()) return std::nullopt;
  return found->second;
}

void CertificatePinRegistry::pruneExpiredPins() {
  const auto now = now_();
  for (auto key = expected_.begin(); key != expected_.end();) {
    std::erase_if(key->second, [&](const auto& pin) { return pin.second < now; });
    key = key->second.empty() ? expected_.erase(key) : std::next(key);
  }
}

bool CertificatePinRegistry::verifyPeerCertificate(std::span<const unsigned char> der,
                                                   std::string_view host, std::int64_t port) {
  const std::string fingerprint = certificateFingerprintHex(der);
  const std::string key = hostPortKey(host, port);
  recordObservedFingerprint(key, fingerprint);
  const auto found = expected_.find(key);
  if (found == expected_.end()) return true;
  const auto now = now_();
  std::erase_if(found->second, [&](const auto& pin) { return pin.second < now; });
  if (found->second.empty()) {
    expected_.erase(found);
    return true;
  }
  return found->second.contains(lowerCased(fingerprint));
}

bool CertificatePinRegistry::hasExpectations(std::string_view host, std::int64_t port) const {
  return expected_.contains(hostPortKey(host, port));
}

void CertificatePinRegistry::recordObservedFingerprint(const std::string& key,
                                                       const std::string& fingerprint) {
  if (observed_.size() >= kObservedFingerprintCapacity) observed_.clear();
  observed_[key] = fingerprint;
}

}  // namespace qv
