#include "test_servers/test_pki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace varnelle::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

std::unique_ptr<EVP_PKEY, KeyDeleter> make_key() {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  // Every OpenSSL failure here becomes a runtime_error from check, naming the step that failed.
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names both issuer and subject, so that the "hash" and "keyid" values can be
  // computed from the right certificates; no configuration database is used.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Signs with issuer's key; a null issuer makes the certificate self-signed.
Credentials issue(const char* common_name, bool is_ca, const Credentials* issuer) {
  // The counter is shared by every certificate this process issues, so each one gets its own
  // serial number.
  static long serial = 1;
  Credentials made{make_key(), std::unique_ptr<X509, CertificateDeleter>(X509_new())};
  X509* cert = made.certificate.get();
  // Version numbers are zero-based, so 2 means an X.509 v3 certificate, which is needed for the
  // extensions below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Validity runs from one hour before now to seven days after, so each certificate is already
  // valid when it is used.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, made.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // For a self-signed certificate the issuer is the certificate itself, so its issuer name equals
  // its subject name.
  X509* issuer_cert = issuer ? issuer->certificate.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert));
  add_extension(cert, issuer_cert, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_extension(cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert, issuer_cert, NID_authority_key_identifier, "keyid");
    add_extension(cert, issuer_cert, NID_basic_constraints, "CA:FALSE");
    add_extension(cert, issuer_cert, NID_ext_key_usage, "serverAuth");
    // The subject alternative names cover both the IP address and the host name, so a client that
    // connects by either one can match the certificate.
    add_extension(cert, issuer_cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // The signing key must belong to the same certificate whose name became the issuer name.
  EVP_PKEY* signing_key = issuer ? issuer->key.get() : made.key.get();
  check(X509_sign(cert, signing_key, EVP_sha256()) > 0, "signing");
  return made;
}

std::string make_directory() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is passed
  // to it.
  std::string dir = (std::filesystem::temp_directory_path() / "varnelle-test-ca-XXXXXX").string();
  check(mkdtemp(dir.data()) != nullptr, "temporary directory");
  return dir;
}

void write_ca_file(const std::string& path, X509* ca) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "CA file");
  PEM_write_X509(file, ca);
  std::fclose(file);
}

}  // namespace

TestPki::TestPki()
    : ca_(issue("Varnelle Test CA", true, nullptr)),
      trusted_server_(issue("127.0.0.1", false, &ca_)),
      untrusted_server_(issue("127.0.0.1", false, nullptr)),
      local_ca_(issue("Varnelle Test Local CA", true, nullptr)),
      local_server_(issue("127.0.0.1", false, &local_ca_)),
      ca_directory_(make_directory()) {
  write_ca_file(ca_directory_ + "/ca.pem", ca_.certificate.get());
  write_ca_file(local_ca_file(), local_ca_.certificate.get());
  // The last argument, 1, overwrites any SSL_CERT_FILE that was already set.
  setenv("SSL_CERT_FILE", (ca_directory_ + "/ca.pem").c_str(), 1);
}

TestPki::~TestPki() {
  std::error_code ignored;
  // Removal errors are ignored, so teardown never throws.
  std::filesystem::remove_all(ca_directory_, ignored);
}

const TestPki& TestPki::instance() {
  // The static is made on the first call only, even if several threads make that first call, and
  // it is destroyed at exit, which removes the directory.
  static const TestPki pki;
  return pki;
}

}  // namespace varnelle::test
