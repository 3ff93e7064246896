#pragma once

#include <optional>
#include <string>

namespace qel::api {

// How a device is paired with this machine: the connection link it opens
// (it carries the token, so it never goes to a log), a new token, and
// sending every device away. Any thread.
class Pairing {
 public:
  virtual ~Pairing() = default;
  // The connection link for `host` with the port devices dial now and the
  // current token, named after this machine; nothing without a token, or
  // while no port was taken yet (port 0 before the first listener).
  virtual std::optional<std::string> connectionLink(const std::string& host) = 0;
  // The plain link for `host` with the port and token in force, without
  // the name (what a pairing code holds); nothing as above.
  virtual std::optional<std::string> shareString(const std::string& host) = 0;
  // Replaces the token; false when no new one could be made or kept. Links
  // given out before stop working; devices already in stay until
  // disconnectAll().
  virtual bool newToken() = 0;
  // Closes every connection.
  virtual void disconnectAll() = 0;
  // Whether devices on this machine itself (loopback) may connect, and
  // changing that from now on (the loopback listener opens or closes, the
  // links to other hosts reconsider one on this machine). Not kept across
  // runs.
  virtual bool localAllowed() = 0;
  virtual void setLocalAllowed(bool allowed) = 0;
};

}  // namespace qel::api
