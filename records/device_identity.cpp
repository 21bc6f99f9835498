/*
 * Generates an RSA key pair, signs a certificate for its public half with the same key, and
 * reduces both to PEM bodies without armor lines or line breaks. The fingerprint comes from the
 * certificate body, decoded back to DER and hashed, so it has to follow the stripping. OpenSSL
 * objects live in owning pointers and a failure throws, which releases what was built so far.
 * Creating an identity stores nothing; writing and reading the protected key are separate calls.
 */
#include "records/device_identity.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "translations/locale_state.hpp"

namespace qv {
namespace {

constexpr long kSerialNumber = 1;
constexpr long kX509Version3 = 2;  // the encoded value of version 3
constexpr unsigned int kPublicExponent = 65537;
constexpr long kSecondsPerDay = 24 * 60 * 60;
constexpr std::size_t kSha1Bytes = 20;

// The free function is a template argument, so the deleter holds no state. It must return void:
// BIO_free_all fits, while BIO_free returns an int and would not.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

void check(bool ok, const char* step) {
  if (!ok) throw DeviceIdentityError(std::string("device identity: ") + step + " failed");
}

PkeyPtr generateKey() {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  check(ctx != nullptr, "creating the key generator");
  // Key generation has to be initialised before the size and exponent are set, because the context
  // refuses those settings until then. Failure can be zero or negative, hence the comparison with
  // 1.
  check(EVP_PKEY_keygen_init(ctx.get()) == 1, "starting key generation");
  check(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kIdentityKeyBits) == 1, "setting the key size");
  BnPtr exponent(BN_new());
  check(exponent && BN_set_word(exponent.get(), kPublicExponent) == 1, "setting the exponent");
  // The context takes its own copy, so exponent keeps ownership and frees its number on return.
  check(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) == 1,
        "setting the exponent");
  EVP_PKEY* key = nullptr;
  check(EVP_PKEY_generate(ctx.get(), &key) == 1, "generating the key pair");
  return PkeyPtr(key);
}

// The characters of the ASN.1 PrintableString type.
bool isPrintableString(std::string_view text) {
  // Empty text passes, so empty subject fields become PrintableString. Bytes of non-ASCII UTF-8
  // characters are 0x80 or above and fail every range, which sends such a name to UTF8String.
  for (unsigned char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

void addSubjectEntry(X509_NAME* name, int nid, std::string_view value) {
  // Explicit types: the MBSTRING path would refuse the empty values (minimum lengths).
  const int type = isPrintableString(value) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
  check(X509_NAME_add_entry_by_NID(name, nid, type,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0) == 1,
        "building the subject");
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // data points into the BIO's own buffer, which has no terminating zero, so the text is copied by
  // length.
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::vector<unsigned char> decodeBase64(std::string_view body) {
  if (body.size() % 4 != 0) throw DeviceIdentityError("certificate body is not base64");
  // Four characters give three bytes. For "TQ==" the buffer holds 3, EVP_DecodeBlock reports 3,
  // and the two padding characters bring the size down to 1.
  std::vector<unsigned char> out(body.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(body.data()),
                                static_cast<int>(body.size()));
  if (n < 0) throw DeviceIdentityError("certificate body is not base64");
  // EVP_DecodeBlock counts the padding as data.
  std::size_t size = static_cast<std::size_t>(n);
  if (!body.empty() && body.back() == '=') --size;
  if (body.size() >= 2 && body[body.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

}  // namespace

StoredSecurityContext createDeviceIdentity() {
  PkeyPtr key = generateKey();

  X509Ptr cert(X509_new());
  check(cert != nullptr, "creating the certificate");
  check(X509_set_version(cert.get(), kX509Version3) == 1, "setting the version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), kSerialNumber) == 1,
        "setting the serial number");
  // ASN1_TIME_set picks UTCTime through 2049 and GeneralizedTime from 2050 on.
  const std::time_t now = std::time(nullptr);
  check(ASN1_TIME_set(X509_getm_notBefore(cert.get()), now) != nullptr, "setting not-before");
  check(ASN1_TIME_adj(X509_getm_notAfter(cert.get()), now,
                      static_cast<int>(kCertificateValidityDays), 0) != nullptr,
        "setting not-after");

  // The certificate owns this name; it is filled in place and not freed here.
  X509_NAME* subject = X509_get_subject_name(cert.get());
  addSubjectEntry(subject, NID_commonName, i18n::appNameText());
  addSubjectEntry(subject, NID_organizationName, "");
  addSubjectEntry(subject, NID_organizationalUnitName, "");
  addSubjectEntry(subject, NID_localityName, "");
  addSubjectEntry(subject, NID_stateOrProvinceName, "");
  addSubjectEntry(subject, NID_countryName, "");
  // An issuer equal to the subject marks the certificate as self-signed. The name is copied, so
  // entries added after this call would be missing from the issuer.
  check(X509_set_issuer_name(cert.get(), subject) == 1, "setting the issuer");
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "setting the public key");
  // The signature covers the fields set above, so signing comes last. Success is the signature's
  // length, not 1.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing the certificate");

  BioPtr certPem(BIO_new(BIO_s_mem()));
  check(certPem && PEM_write_bio_X509(certPem.get(), cert.get()) == 1, "writing the certificate");
  // With no cipher given, the PEM has no encryption header lines, which stripPemArmor would
  // otherwise join into the key body.
  BioPtr keyPem(BIO_new(BIO_s_mem()));
  // The traditional form of an RSA key is PKCS#1 ("BEGIN RSA PRIVATE KEY").
  check(keyPem && PEM_write_bio_PrivateKey_traditional(keyPem.get(), key.get(), nullptr, nullptr, 0,
                                                       nullptr, nullptr) == 1,
        "writing the private key");

  StoredSecurityContext context;
  context.certificate = stripPemArmor(bioText(certPem.get()));
  context.certificateHash = certificateFingerprint(context.certificate);
  context.privateKey = stripPemArmor(bioText(keyPem.get()));
  return context;
}

std::string stripPemArmor(std::string_view pem) {
  std::string body;
  body.reserve(pem.size());
  std::size_t start = 0;
  // Text ending in a line feed gets one last pass over an empty line, which adds nothing.
  // Otherwise end becomes the size and start moves past it, ending the loop.
  while (start <= pem.size()) {
    std::size_t end = pem.find('\n', start);
    if (end == std::string_view::npos) end = pem.size();
    std::string_view line = pem.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && !line.starts_with("-----")) body.append(line);
    start = end + 1;
  }
  return body;
}

std::string certificateFingerprint(std::string_view certificateBody) {
  const std::vector<unsigned char> der = decodeBase64(certificateBody);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  check(EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha1(), nullptr) == 1 &&
            length == kSha1Bytes,
        "hashing the certificate");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kSha1Bytes);
  // The high four bits come first, so 0xA5 becomes "a5".
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

void saveProtectedKey(CredentialStore& store, const std::string& keyBody) {
  store.write(kPrivateKeyEntry, keyBody);
}

std::optional<std::string> loadProtectedKey(CredentialStore& store) {
  return store.read(kPrivateKeyEntry);
}

}  // namespace qv
