#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_pki.h"

namespace tavrin::test {

// An HTTPS server of the test's own on 127.0.0.1 (any free port), standing in
// for the push relay. It runs on a thread of its own until destroyed.
class TestRelay {
 public:
  // What it does with each connection once the TLS handshake is done.
  struct Reply {
    enum class Kind { status, raw, silent } kind = Kind::status;
    int status = 200;  // Kind::status: an empty answer with this status
    std::string raw;   // Kind::raw: these bytes after the request, then close
  };
  struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };

  explicit TestRelay(TestAuthority::Issued certificate);  // answers 200
  TestRelay(TestAuthority::Issued certificate, Reply reply);
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  uint16_t port() const;
  // "https://127.0.0.1:<port>"
  std::string base() const;
  void setReply(Reply reply);

  size_t accepted() const;
  std::vector<Request> requests() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::test
