#include "client/certificate_pins.hpp"

#include <gtest/gtest.h>

#include "client/tests/support/client_test_support.hpp"
#include "platform/http/tls_context.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::clientIdentity;
using testing::impostorIdentity;
using testing::serverIdentity;

struct PinsFixture : ::testing::Test {
  CertificatePinRegistry::Clock::time_point now = CertificatePinRegistry::Clock::now();
  CertificatePinRegistry registry{[this] { return now; }};
  static http::CertificateDer der(const testing::TestIdentity& id) {
    return http::certificateDer(id.pem.certificate);
  }
  bool verify(const testing::TestIdentity& id, const std::string& host = "10.0.0.5",
              int port = 41288) {
    return registry.verifyPeerCertificate(der(id), host, port);
  }
};

TEST_F(PinsFixture, NothingExpectedAcceptsAndRecordsTheFingerprint) {
  EXPECT_TRUE(verify(serverIdentity()));
  EXPECT_EQ(registry.observedFingerprint("10.0.0.5", 41288), serverIdentity().fingerprint);
  EXPECT_EQ(certificateFingerprintHex(der(serverIdentity())), serverIdentity().fingerprint);
}

TEST_F(PinsFixture, ExpectedFingerprintsDecideAndCaseDoesNotMatter) {
  std::string upper = serverIdentity().fingerprint;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  registry.expectFingerprint(upper, "10.0.0.5", 41288);
  registry.expectFingerprint(clientIdentity().fingerprint, "10.0.0.5", 41288);
  EXPECT_TRUE(verify(serverIdentity()));
  EXPECT_TRUE(verify(clientIdentity()));
  EXPECT_FALSE(verify(impostorIdentity()));
  // A rejection keeps the expectations and still records what was shown.
  EXPECT_TRUE(registry.hasExpectations("10.0.0.5", 41288));
  EXPECT_EQ(registry.observedFingerprint("10.0.0.5", 41288), impostorIdentity().fingerprint);
}

TEST_F(PinsFixture, KeysAreHostAndPortWithTheHostLowerCased) {
  registry.expectFingerprint(serverIdentity().fingerprint, "MyHost.local", 41288);
  EXPECT_FALSE(verify(impostorIdentity(), "myhost.local", 41288));
  EXPECT_TRUE(verify(impostorIdentity(), "myhost.local", 41289));
  EXPECT_EQ(hostPortKey("MyHost.LOCAL", 7), "myhost.local:7");
}

TEST_F(PinsFixture, ExpiryIsInclusiveAndAnExpiredKeyDisappears) {
  registry.expectFingerprint(serverIdentity().fingerprint, "10.0.0.5", 41288);
  now += kPinLifetime;  // an expiry equal to now still holds
  EXPECT_FALSE(verify(impostorIdentity()));
  now += 1s;
  EXPECT_TRUE(verify(impostorIdentity()));
  EXPECT_FALSE(registry.hasExpectations("10.0.0.5", 41288));
}

TEST_F(PinsFixture, RenewingExtendsAndPruningDropsOnlyExpired) {
  registry.expectFingerprint(serverIdentity().fingerprint, "10.0.0.5", 41288);
  registry.expectFingerprint(serverIdentity().fingerprint, "10.0.0.6", 41288);
  now += 100s;
  registry.expectFingerprint(serverIdentity().fingerprint, "10.0.0.5", 41288);
  now += 21s;
  registry.pruneExpiredPins();
  EXPECT_TRUE(registry.hasExpectations("10.0.0.5", 41288));
  EXPECT_FALSE(registry.hasExpectations("10.0.0.6", 41288));
}

TEST_F(PinsFixture, ObservedTableEmptiesWhenFull) {
  for (int i = 0; i < static_cast<int>(kObservedFingerprintCapacity); ++i) {
    verify(serverIdentity(), "10.0.1." + std::to_string(i), 1);
  }
  EXPECT_EQ(registry.observedCount(), kObservedFingerprintCapacity);
  verify(clientIdentity(), "10.0.1.3", 1);  // already known: the table still empties first
  EXPECT_EQ(registry.observedCount(), 1u);
  EXPECT_EQ(registry.observedFingerprint("10.0.1.3", 1), clientIdentity().fingerprint);
}

TEST(PemText, LinesOf64AndTheMarkers) {
  const std::string body(130, 'A');
  EXPECT_EQ(certificatePem(body), "-----BEGIN CERTIFICATE-----\n" + std::string(64, 'A') + "\r\n" +
                                      std::string(64, 'A') + "\r\nAA\n-----END CERTIFICATE-----");
  EXPECT_EQ(privateKeyPem(body), "-----BEGIN RSA PRIVATE KEY-----\n" + std::string(64, 'A') + "\n" +
                                     std::string(64, 'A') + "\nAA\n-----END RSA PRIVATE KEY-----");
  EXPECT_EQ(certificatePem(""), "-----BEGIN CERTIFICATE-----\n\n-----END CERTIFICATE-----");
}

TEST(PemText, StoredBodiesMakeAUsableTlsIdentity) {
  const auto& id = serverIdentity();
  http::TlsIdentity fromBodies{certificatePem(id.bodies.certificate),
                               privateKeyPem(id.bodies.privateKey)};
  EXPECT_NO_THROW(http::makeServerTlsContext(fromBodies));
  EXPECT_EQ(http::sha1Fingerprint(http::certificateDer(fromBodies.certificate)), id.fingerprint);
}

}  // namespace
}  // namespace qv
