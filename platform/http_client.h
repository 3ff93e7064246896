#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// One POST: the body with its headers to an "https://" URL.
struct HttpRequest {
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  bool operator==(const HttpRequest&) const = default;
};

// How a request ended: the HTTP status, or 0 when no HTTP answer came (no
// connection, a certificate that does not verify, a garbled or late answer),
// with a short English description of why in `error`.
struct HttpAnswer {
  int status = 0;
  std::string error;
  bool operator==(const HttpAnswer&) const = default;
};

// Sends requests to outside services, each on a connection of its own. Only
// the status line and headers of the answer are read; the body is not.
class HttpClient {
 public:
  using Done = std::function<void(HttpAnswer)>;
  virtual ~HttpClient() = default;
  // Returns at once; `done` runs once, later, on a thread of the client,
  // never inside post(). Any thread.
  virtual void post(HttpRequest request, Done done) = 0;
};

}  // namespace platform
