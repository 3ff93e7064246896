#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/asio_queue.h"
#include "platform/http_client.h"

namespace platform::linux {

struct HttpClientOptions {
  // PEM certificates trusted as roots in place of the system's trust store
  // (a test's own authority); empty means the system's store.
  std::string anchorsPem;
  // The whole request, from resolving the name to the answer's headers.
  double limitSeconds = 15;
  // Most bytes of the answer's status line and headers.
  size_t maxHeaderBytes = 16384;
};

// HTTPS POSTs on Boost.Beast over Asio and OpenSSL, on strands of the shared
// thread pool: "https://" only, TLS 1.2 or later, the certificate chain and
// the host name (or address) verified, one connection per request.
class BeastHttpClient final : public HttpClient {
 public:
  BeastHttpClient(std::shared_ptr<tavrin::ThreadPool> pool, HttpClientOptions options = {});
  ~BeastHttpClient() override;
  void post(HttpRequest request, Done done) override;

  // The TLS settings every request shares.
  struct Context;

 private:
  std::shared_ptr<tavrin::ThreadPool> pool_;
  HttpClientOptions options_;
  std::shared_ptr<Context> context_;
};

}  // namespace platform::linux
