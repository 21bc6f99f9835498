#pragma once
// This device's TLS identity as held in memory. Not stored as one record: the certificate
// and fingerprint live under their own preference keys, the private key in the protected
// credential store.

#include <string>

#include "records/record_codec.hpp"

namespace qv {

struct StoredSecurityContext {
  std::string privateKey;       // RSA PKCS#1, base64 without armour or line breaks
  std::string certificate;      // self-signed X.509 DER, base64 without armour or line breaks
  std::string certificateHash;  // the device fingerprint: lower-case hex SHA-1 of the DER
};
QV_RECORD(StoredSecurityContext, privateKey, certificate, certificateHash)
QV_RECORD_SECRETS(StoredSecurityContext, privateKey)

}  // namespace qv
