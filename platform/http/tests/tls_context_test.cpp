#include "platform/http/tls_context.hpp"

#include <gtest/gtest.h>

#include "platform/http/testing/test_tls.hpp"

namespace qv::http {
namespace {

TEST(Sha1Fingerprint, IsLowerCaseHexOfTheDigest) {
  const std::string abc = "abc";
  EXPECT_EQ(sha1Fingerprint(std::span(reinterpret_cast<const unsigned char*>(abc.data()), 3)),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Leading zero bytes keep their two digits.
  const std::string text = "The quick brown fox jumps over the lazy cog";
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

}  // namespace
}  // namespace qv::http
