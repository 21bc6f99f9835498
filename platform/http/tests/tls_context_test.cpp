/*
 * Checks the TLS setup without opening a connection: fingerprints against known digests,
 * identities in both text forms against the same DER bytes, and the suites a finished context
 * really enables. The identities come from the shared test fixtures, where the server's and the
 * client's serve as a mismatched pair. The suites are read back from OpenSSL instead of being
 * compared with the configured string, so a name the library does not know would show up as
 * missing.
 */
#include "platform/http/tls_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "platform/http/testing/test_tls.hpp"

namespace qv::http {
namespace {

TEST(Sha1Fingerprint, IsLowerCaseHexOfTheDigest) {
  const std::string abc = "abc";
  EXPECT_EQ(sha1Fingerprint(std::span(reinterpret_cast<const unsigned char*>(abc.data()), 3)),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Leading zero bytes keep their two digits.
  const std::string text = "The quick brown fox jumps over the lazy cog";
  // The bytes 0b and 0d in this digest would each lose a digit if they were printed without
  // padding.
  EXPECT_EQ(
      sha1Fingerprint(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())),
      "de9f2c7fd25e1b3afad3e85a0bd17d9b100db4b3");
}

TEST(TlsContext, TakesPemAndStoredBase64BodiesAndRefusesBadIdentities) {
  const auto& id = testing::serverIdentity();
  EXPECT_NO_THROW(makeServerTlsContext(id.pem));
  EXPECT_NO_THROW(makeServerTlsContext(id.bodies));
  EXPECT_NO_THROW(makeClientTlsContext(&id.bodies));
  EXPECT_EQ(certificateDer(id.bodies.certificate), id.der);
  EXPECT_EQ(certificateDer(id.pem.certificate), id.der);

  const auto& other = testing::clientIdentity();
  // Each entry fails at a different step. "not base64!" has 10 characters once the space is
  // dropped, which is no multiple of 4; the empty key has nothing to decode; the cut certificate
  // is no longer complete DER; and "AAAA" is valid base64 for three zero bytes, which are no
  // certificate.
  const std::vector<TlsIdentity> bad = {
      {id.bodies.certificate, other.bodies.privateKey},  // key of another certificate
      {"not base64!", id.bodies.privateKey},
      {id.bodies.certificate, ""},
      {id.bodies.certificate.substr(0, 100), id.bodies.privateKey},
      {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----", id.pem.privateKey},
  };
  for (const auto& identity : bad) {
    EXPECT_THROW(makeServerTlsContext(identity), TlsSetupError) << identity.certificate;
  }
}

// The suites a context would offer or accept in a TLS 1.2 handshake.
std::vector<std::string> tls12Suites(asio::ssl::context& ctx) {
  SSL* ssl = SSL_new(ctx.native_handle());
  // Without this cap the list would also hold the TLS 1.3 suites, which are configured separately.
  SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
  std::vector<std::string> names;
  // The returned stack belongs to the caller, but the ciphers in it belong to OpenSSL, so only the
  // stack is freed. The names are copied into strings first.
  STACK_OF(SSL_CIPHER)* ciphers = SSL_get1_supported_ciphers(ssl);
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
    names.emplace_back(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
  }
  sk_SSL_CIPHER_free(ciphers);
  SSL_free(ssl);
  return names;
}

TEST(TlsContext, BothSidesAllowOnlyEcdheWithAeadCiphersInTls12) {
  const auto& id = testing::serverIdentity();
  const std::vector<std::shared_ptr<asio::ssl::context>> contexts = {
      makeServerTlsContext(id.pem), makeClientTlsContext(&id.pem), makeClientTlsContext(nullptr)};
  for (const auto& ctx : contexts) {
    // Fails on an extra suite as well as on a missing one; the order of preference is not checked.
    EXPECT_THAT(tls12Suites(*ctx),
                ::testing::UnorderedElementsAre(
                    "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256",
                    "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384",
                    "ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"));
  }
}

}  // namespace
}  // namespace qv::http
