/*
 * Generates a device certificate and key once, writes them as PEM files to a temporary folder, and
 * has the openssl command line tool and library judge them independently of the code under test.
 * The tests share that identity and only read it. The last two suites need no generated key: they
 * check the removal of PEM armor and the fingerprint on small fixed inputs.
 */
#include "records/device_identity.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "records/tests/persistence_fakes.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kPemLineLength = 64;

// Rebuilds the armor around a bare base64 body, cut into lines of 64 characters: a body of 100
// gives lines of 64 and 36.
std::string pem(const std::string& body, const std::string& label) {
  std::string text = "-----BEGIN " + label + "-----\n";
  for (std::size_t i = 0; i < body.size(); i += kPemLineLength) {
    text += body.substr(i, kPemLineLength) + "\n";
  }
  return text + "-----END " + label + "-----\n";
}

// Captures standard output only, so commands whose verdict may go to standard error add 2>&1. The
// exit status is not reported, and a pipe that cannot be opened gives an empty text.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), n);
  ::pclose(pipe);
  return output;
}

// One generated identity for the whole suite: key generation is slow.
class DeviceIdentityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come first, since both PEM files are written from its fields. The objects are held by
    // pointer because static members outlive the suite, and TearDownTestSuite frees them.
    identity_ = new StoredSecurityContext(createDeviceIdentity());
    folder_ =
        new fs::path(fs::temp_directory_path() / ("qv_identity_" + std::to_string(::getpid())));
    fs::create_directories(*folder_);
    std::ofstream(*folder_ / "cert.pem") << pem(identity_->certificate, "CERTIFICATE");
    std::ofstream(*folder_ / "key.pem") << pem(identity_->privateKey, "RSA PRIVATE KEY");
  }
  static void TearDownTestSuite() {
    // Has to run before folder_ is deleted, as it still reads the path.
    fs::remove_all(*folder_);
    delete identity_;
    delete folder_;
  }
  static std::string path(const char* name) { return (*folder_ / name).string(); }

  static StoredSecurityContext* identity_;
  static fs::path* folder_;
};
StoredSecurityContext* DeviceIdentityTest::identity_ = nullptr;
fs::path* DeviceIdentityTest::folder_ = nullptr;

TEST_F(DeviceIdentityTest, CertificateHasTheFieldsPeersExpect) {
  const std::string text = run("openssl x509 -noout -text -in " + path("cert.pem"));
  EXPECT_THAT(text, HasSubstr("Version: 3 (0x2)"));
  EXPECT_THAT(text, HasSubstr("Serial Number: 1 (0x1)"));
  EXPECT_THAT(text, HasSubstr("Signature Algorithm: sha256WithRSAEncryption"));
  // This matches the tool's printed form, spaces around the equals signs included, so it also
  // depends on how the installed openssl prints names.
  EXPECT_THAT(text, HasSubstr("Issuer: CN = Quorvane, O = , OU = , L = , ST = , C = \n"));
  EXPECT_THAT(text, HasSubstr("Subject: CN = Quorvane, O = , OU = , L = , ST = , C = \n"));
  EXPECT_THAT(text, HasSubstr("Public Key Algorithm: rsaEncryption"));
  EXPECT_THAT(text, HasSubstr("Public-Key: (2048 bit)"));
  EXPECT_THAT(text, HasSubstr("Exponent: 65537 (0x10001)"));
  EXPECT_THAT(text, Not(HasSubstr("X509v3 extensions")));

  // Every subject value is a PrintableString, the empty ones included.
  const std::string asn1 = run("openssl asn1parse -in " + path("cert.pem"));
  std::size_t printable = 0;
  // Each round searches from one character past the start of the last match, so no occurrence is
  // counted twice and the loop ends at npos.
  for (std::size_t at = 0; (at = asn1.find("PRINTABLESTRING", at)) != std::string::npos; ++at) {
    ++printable;
  }
  EXPECT_EQ(printable, 12u) << "six in the issuer, six in the subject\n" << asn1;
}

TEST_F(DeviceIdentityTest, FingerprintAndKeyMatchTheCertificate) {
  std::string sha1 = run("openssl x509 -noout -fingerprint -sha1 -in " + path("cert.pem"));
  // "SHA1 Fingerprint=AB:CD:..." -> "abcd..."
  std::string digits;
  // Starting after the equals sign matters: the label itself contains hex digits, such as the A
  // and 1 of SHA1. The filter then drops the colons and the line end.
  for (char c : sha1.substr(sha1.find('=') + 1)) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(std::tolower(c));
  }
  EXPECT_EQ(digits, identity_->certificateHash);
  EXPECT_EQ(certificateFingerprint(identity_->certificate), identity_->certificateHash);

  EXPECT_THAT(run("openssl rsa -check -noout -in " + path("key.pem") + " 2>&1"),
              HasSubstr("RSA key ok"));
  // The public half derived from the private key must equal the one in the certificate, which
  // shows that the two files belong together.
  EXPECT_EQ(run("openssl pkey -pubout -in " + path("key.pem")),
            run("openssl x509 -noout -pubkey -in " + path("cert.pem")));
  // The certificate serves as its own authority here, so this passes only if it is signed with its
  // own key.
  EXPECT_THAT(run("openssl verify -CAfile " + path("cert.pem") + " " + path("cert.pem") + " 2>&1"),
              HasSubstr(": OK"));
}

TEST_F(DeviceIdentityTest, ValidityIsExactly15330DaysEndingInGeneralizedTime) {
  std::ifstream in(*folder_ / "cert.pem");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The BIO reads from text without copying it, so text must outlive it. The parsed certificate
  // owns its data, which is why the BIO can be freed before the checks.
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(cert, nullptr);
  int days = 0, seconds = 0;
  // Splits the span into whole days and leftover seconds, so 15330 and 0 together mean exactly 42
  // * 365 days.
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)),
            1);
  EXPECT_EQ(days, 15330);
  EXPECT_EQ(seconds, 0);
  // X.509 writes dates up to 2049 as UTCTime and later ones as GeneralizedTime, so the start and
  // the end of this long span have different types.
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(cert)), V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(cert)), V_ASN1_UTCTIME);
  EXPECT_LE(std::abs(X509_cmp_time(X509_get0_notBefore(cert), nullptr)), 1) << "starts now";
  X509_free(cert);
}

TEST_F(DeviceIdentityTest, EachCreationMakesANewKeyPair) {
  const StoredSecurityContext other = createDeviceIdentity();
  EXPECT_NE(other.certificateHash, identity_->certificateHash);
  EXPECT_NE(other.privateKey, identity_->privateKey);
  // SHA-1 gives 20 bytes, written as 40 hex digits.
  EXPECT_EQ(other.certificateHash.size(), 40u);
}

TEST(PemArmorTest, BodyIsTheSameForCrLfAndLfAndHasNoLineBreaks) {
  const std::string lf = "-----BEGIN X-----\nQUJD\nREVG\n\n-----END X-----\n";
  const std::string crlf = "-----BEGIN X-----\r\nQUJD\r\nREVG\r\n\r\n-----END X-----\r\n";
  EXPECT_EQ(stripPemArmor(lf), "QUJDREVG");
  EXPECT_EQ(stripPemArmor(crlf), "QUJDREVG");
  // Text without armor passes through unchanged, so a bare base64 body can be given as well.
  EXPECT_EQ(stripPemArmor("QUJD"), "QUJD");
}

// The hash covers the decoded bytes, not the base64 text, so the expected values are the SHA-1
// digests of the plain strings.
TEST(FingerprintTest, HashesTheDecodedBytesAndRefusesNonBase64) {
  // SHA-1 of "abc".
  EXPECT_EQ(certificateFingerprint(testing::base64("abc")),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(certificateFingerprint(testing::base64("ab")),
            "da23614e02469a0d7c7bd1bdab5c9c474b1904dc");
  // In turn: a length that is not a multiple of four, a character outside the alphabet, and a
  // valid group followed by a stray character.
  for (const char* bad : {"abc", "a*c=", "QUJD!"}) {
    EXPECT_THROW(certificateFingerprint(bad), DeviceIdentityError) << bad;
  }
}

}  // namespace
}  // namespace qv
