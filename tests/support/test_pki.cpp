#include "tests/support/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace tavrin::test {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test authority: ") + what);
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key");
  return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

X509* newCertificate(const char* commonName, EVP_PKEY* key, long serial) {
  X509* certificate = X509_new();
  check(certificate != nullptr, "certificate");
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_pubkey(certificate, key);
  return certificate;
}

std::string pemOf(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

struct TestAuthority::State {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  mutable long serial = 2;
};

TestAuthority::TestAuthority() : state_(new State) {
  state_->key = newKey();
  state_->certificate = newCertificate("Tavrin Veru test authority", state_->key, 1);
  X509_set_issuer_name(state_->certificate, X509_get_subject_name(state_->certificate));
  addExtension(state_->certificate, state_->certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(state_->certificate, state_->certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(state_->certificate, state_->certificate, NID_subject_key_identifier, "hash");
  check(X509_sign(state_->certificate, state_->key, EVP_sha256()) > 0, "sign");
  rootPem_ = pemOf(state_->certificate);
}

TestAuthority::~TestAuthority() {
  X509_free(state_->certificate);
  EVP_PKEY_free(state_->key);
  delete state_;
}

TestAuthority::Issued TestAuthority::issue(const std::vector<std::string>& altNames) const {
  EVP_PKEY* key = newKey();
  X509* certificate = newCertificate("relay", key, ++state_->serial);
  X509_set_issuer_name(certificate, X509_get_subject_name(state_->certificate));
  addExtension(certificate, state_->certificate, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate, state_->certificate, NID_key_usage, "critical,digitalSignature");
  addExtension(certificate, state_->certificate, NID_ext_key_usage, "serverAuth");
  addExtension(certificate, state_->certificate, NID_authority_key_identifier, "keyid:always");
  std::string names;
  for (const auto& name : altNames) names += (names.empty() ? "" : ",") + name;
  if (!names.empty()) addExtension(certificate, state_->certificate, NID_subject_alt_name, names);
  check(X509_sign(certificate, state_->key, EVP_sha256()) > 0, "sign");
  Issued issued{pemOf(certificate), pemOf(key)};
  X509_free(certificate);
  EVP_PKEY_free(key);
  return issued;
}

}  // namespace tavrin::test
