/*
 * Builds a key and a certificate signed with that same key, writes both as PEM, then derives the
 * armour-free bodies, the DER and the fingerprint from those texts, so the forms agree with each
 * other. The server and client identities are made on first use and kept, so later calls return
 * the same key.
 */
#include "platform/http/testing/test_tls.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace qv::http::testing {

namespace {

std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // Copied, because the bytes belong to the BIO, which the caller frees next.
  return std::string(data, static_cast<std::size_t>(size));
}

// The base64 body between the armour lines, joined without line ends.
std::string bodyOf(const std::string& pem) {
  std::string body;
  // With no newline, npos + 1 wraps to 0 and the scan starts at the first character.
  std::size_t at = pem.find('\n') + 1;
  while (at < pem.size()) {
    const std::size_t end = pem.find('\n', at);
    const std::string line = pem.substr(at, end - at);
    if (line.starts_with("-----")) break;
    body += line;
    // Stops after an unterminated last line, where npos + 1 would restart the scan at 0.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return body;
}

}  // namespace

TestIdentity makeIdentity(const std::string& commonName) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  // Signing comes last because the signature covers the fields set above.
  X509_sign(cert, key, EVP_sha256());

  TestIdentity id;
  BIO* certBio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(certBio, cert);
  id.pem.certificate = bioText(certBio);
  BIO_free(certBio);

  BIO* keyBio = BIO_new(BIO_s_mem());
  // PEM_write_bio_PrivateKey would write PKCS #8 instead.
  PEM_write_bio_PrivateKey_traditional(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
  id.pem.privateKey = bioText(keyBio);
  BIO_free(keyBio);

  id.bodies.certificate = bodyOf(id.pem.certificate);
  id.bodies.privateKey = bodyOf(id.pem.privateKey);
  id.der = certificateDer(id.pem.certificate);
  id.fingerprint = sha1Fingerprint(id.der);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

const TestIdentity& serverIdentity() {
  static const TestIdentity id = makeIdentity("server");
  return id;
}

const TestIdentity& clientIdentity() {
  static const TestIdentity id = makeIdentity("client");
  return id;
}

}  // namespace qv::http::testing
