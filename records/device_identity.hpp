#pragma once
// This device's TLS identity: a 2048-bit RSA key pair, a self-signed X.509 certificate and
// the certificate's SHA-1 fingerprint, which is how peers know the device.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/credentials/credential_store.hpp"
#include "records/stored_security_context.hpp"

namespace qv {

// The credential-store entry that holds the private key body.
inline constexpr const char* kPrivateKeyEntry = "device_private_key";

inline constexpr int kIdentityKeyBits = 2048;
inline constexpr long kCertificateValidityDays = 15330;

class DeviceIdentityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new key pair, certificate and fingerprint. The certificate's common name is the
// application-name text. Blocking (key generation takes a noticeable time): run on the pool.
// DeviceIdentityError when the toolkit fails.
StoredSecurityContext createDeviceIdentity();

// CR LF becomes LF; empty lines and lines starting with "-----" are dropped; the rest are
// joined without separators.
std::string stripPemArmor(std::string_view pem);

// 40 lower-case hexadecimal digits: the SHA-1 of the DER bytes of a base64 certificate
// body. DeviceIdentityError when the body is not base64.
std::string certificateFingerprint(std::string_view certificateBody);

// The private key body in the protected per-user credential store. Blocking.
void saveProtectedKey(CredentialStore& store, const std::string& keyBody);
std::optional<std::string> loadProtectedKey(CredentialStore& store);

}  // namespace qv
