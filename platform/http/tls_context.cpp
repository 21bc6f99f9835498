/*
 * Turns a certificate and key held as text into OpenSSL contexts for either end of a connection,
 * and derives the DER bytes and fingerprint by which a certificate is compared. Both kinds of
 * context start from baseContext, which fixes the protocol floor and the suites, and then load
 * their identity through useIdentity; the server must have one, the client may go without.
 * Certificate text passes through readCertificate in every case, so PEM and bare base64 end up as
 * the same parsed object. Owning pointers hold the OpenSSL objects, so the TlsSetupError thrown
 * for an unusable identity leaks none of them.
 */
#include "platform/http/tls_context.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ssl/verify_context.hpp>

namespace qv::http {

namespace {

// Lets a client that resumes a session keep its certificate on the new connection.
constexpr std::string_view kSessionIdContext = "quorvane-https";

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// A hyphen is not in the standard base64 alphabet, so a bare body cannot be mistaken for PEM. The
// marker may stand anywhere, which admits text before the armour.
bool isPem(const std::string& text) {
  return text.find("-----BEGIN") != std::string::npos;
}

std::vector<unsigned char> base64Decode(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    // Line breaks have to go before the length is checked, because a wrapped body would otherwise
    // miss the multiple of 4.
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') clean.push_back(c);
  }
  if (clean.empty() || clean.size() % 4 != 0) throw TlsSetupError("Invalid base64 identity text");
  // Every 4 characters yield 3 bytes, padding included, so this is the exact size EVP_DecodeBlock
  // writes.
  std::vector<unsigned char> out(clean.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) throw TlsSetupError("Invalid base64 identity text");
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (clean.ends_with("==")) {
    // "QQ==" decodes to 3 bytes, of which only the first is data; "QUI=" below keeps two.
    size -= 2;
  } else if (clean.ends_with("=")) {
    size -= 1;
  }
  out.resize(size);
  return out;
}

X509Ptr readCertificate(const std::string& text) {
  if (isPem(text)) {
    // The BIO reads straight from `text` without copying it, so the string must outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    // Takes the first certificate in the text; any that follow it are not loaded.
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) throw TlsSetupError("Unreadable certificate");
    return cert;
  }
  const auto der = base64Decode(text);
  // d2i_X509 moves the pointer it is given past what it parsed, so it gets a copy of the start
  // address.
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) throw TlsSetupError("Unreadable certificate");
  return cert;
}

KeyPtr readPrivateKey(const std::string& text) {
  if (isPem(text)) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) throw TlsSetupError("Unreadable private key");
    return key;
  }
  const auto der = base64Decode(text);
  const unsigned char* p = der.data();
  // Works out the key type from the DER structure itself, which is why the caller need not say
  // whether it is PKCS #1 or PKCS #8.
  KeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  if (!key) throw TlsSetupError("Unreadable private key");
  return key;
}

// The TLS 1.2 suites both sides allow: forward secrecy (ECDHE) and AEAD ciphers only. Static
// RSA key exchange would let a stolen key read recorded traffic, and CBC with HMAC is the
// construction padding oracles such as Lucky 13 attack. TLS 1.3 suites keep OpenSSL's
// defaults: all of them are ECDHE and AEAD already. The ECDSA forms serve peers whose
// certificate is an EC key; ours is RSA.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

std::shared_ptr<asio::ssl::context> baseContext() {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls);
  ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression);
  SSL_CTX* native = ctx->native_handle();
  // The `tls` method above negotiates any version the library supports, so the floor has to be set
  // here.
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  // Governs TLS 1.2 and below only. OpenSSL skips names it does not know and fails when no suite
  // remains.
  if (SSL_CTX_set_cipher_list(native, kTls12Suites) != 1) {
    // OpenSSL's error queue belongs to the thread; an entry left behind could be taken for the
    // failure of a later, unrelated TLS call.
    ERR_clear_error();
    throw TlsSetupError("The TLS 1.2 cipher suites are not available");
  }
  return ctx;
}

void useIdentity(asio::ssl::context& ctx, const TlsIdentity& identity) {
  const X509Ptr cert = readCertificate(identity.certificate);
  const KeyPtr key = readPrivateKey(identity.privateKey);
  SSL_CTX* native = ctx.native_handle();
  // The certificate goes in first so that the key can be checked against it. The context takes its
  // own references to both, so the local pointers may release theirs on return.
  if (SSL_CTX_use_certificate(native, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(native, key.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    throw TlsSetupError("The private key does not belong to the certificate");
  }
}

}  // namespace

std::shared_ptr<asio::ssl::context> makeServerTlsContext(const TlsIdentity& identity) {
  auto ctx = baseContext();
  useIdentity(*ctx, identity);
  // Ask for a certificate, never require one, and accept any: peers are self-signed and the
  // handlers compare fingerprints themselves.
  ctx->set_verify_mode(asio::ssl::verify_peer);
  ctx->set_verify_callback([](bool, asio::ssl::verify_context&) { return true; });
  // A server that asks for client certificates needs this value for resumption: without it OpenSSL
  // fails the handshake of a client that offers a stored session. The length may be at most 32
  // bytes.
  SSL_CTX_set_session_id_context(ctx->native_handle(),
                                 reinterpret_cast<const unsigned char*>(kSessionIdContext.data()),
                                 static_cast<unsigned>(kSessionIdContext.size()));
  return ctx;
}

std::shared_ptr<asio::ssl::context> makeClientTlsContext(const TlsIdentity* identity) {
  auto ctx = baseContext();
  // The identity is parsed during this call and need not outlive the context. Without one, the
  // client has no certificate to present when the server asks.
  if (identity != nullptr) useIdentity(*ctx, *identity);
  return ctx;
}

std::string sha1Fingerprint(std::span<const unsigned char> der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(der.data(), der.size(), digest, &size, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first, and always two digits per byte: 0x0b gives "0b". The 20 bytes of SHA-1 so
    // become 40 characters.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

CertificateDer certificateDer(const std::string& certificate) {
  const X509Ptr cert = readCertificate(certificate);
  // With no output buffer i2d_X509 only reports the encoded length; the second call writes the
  // bytes and advances `p`, which is why it is not handed the vector's own pointer.
  const int size = i2d_X509(cert.get(), nullptr);
  if (size <= 0) throw TlsSetupError("Unreadable certificate");
  CertificateDer der(static_cast<std::size_t>(size));
  unsigned char* p = der.data();
  i2d_X509(cert.get(), &p);
  return der;
}

}  // namespace qv::http
