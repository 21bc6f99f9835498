#pragma once
// TLS contexts built from this device's identity. Peers use self-signed certificates and are
// known by fingerprint, so neither side trusts any authority: the server asks every client for
// a certificate without requiring one and accepts whatever is offered (handlers read it from
// the request), and the client hands the server's certificate to a caller-given check.

#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::http {

namespace asio = boost::asio;

using CertificateDer = std::vector<unsigned char>;

// The certificate and private key of this device, each either PEM text or the base64 body
// of its DER form without armour (the stored form). The key may be PKCS #1 or PKCS #8.
struct TlsIdentity {
  std::string certificate;
  std::string privateKey;
};

class TlsSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decides whether the server certificate (DER of the leaf) of one connection is accepted.
// Runs on the connection's executor during the handshake; must not throw.
using CertificateCheck = std::function<bool(std::span<const unsigned char> der)>;

// Both contexts allow TLS 1.3 and, in TLS 1.2, only ECDHE key exchange with AES-GCM or
// ChaCha20-Poly1305.

// Server context: TLS 1.2 or newer, our certificate and key, every client asked for its
// certificate, any certificate accepted. Throws TlsSetupError on an unreadable identity.
std::shared_ptr<asio::ssl::context> makeServerTlsContext(const TlsIdentity& identity);

// Client context: TLS 1.2 or newer, no authorities; presents `identity` when given. The
// server certificate check is given per connection (HttpsConnection::connect).
std::shared_ptr<asio::ssl::context> makeClientTlsContext(const TlsIdentity* identity);

// Lower-case hexadecimal SHA-1 of a DER certificate (40 characters).
std::string sha1Fingerprint(std::span<const unsigned char> der);

// The DER bytes of a certificate given as PEM or base64 body (TlsSetupError when unreadable).
CertificateDer certificateDer(const std::string& certificate);

}  // namespace qv::http
