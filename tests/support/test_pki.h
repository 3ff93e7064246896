#pragma once

#include <string>
#include <vector>

namespace tavrin::test {

// A certificate authority made at run time, so no key is ever checked in.
// Keys are P-256; certificates are valid from an hour ago for a day.
class TestAuthority {
 public:
  // A certificate and its key, both PEM.
  struct Issued {
    std::string certificatePem;
    std::string keyPem;
  };

  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's own certificate, to trust as a root.
  const std::string& rootPem() const { return rootPem_; }
  // A server certificate for these subject alternative names, in OpenSSL's
  // form ("IP:127.0.0.1", "DNS:relay.test").
  Issued issue(const std::vector<std::string>& altNames) const;

 private:
  struct State;
  State* state_;
  std::string rootPem_;
};

}  // namespace tavrin::test
