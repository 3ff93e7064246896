#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/host_process.h"
#include "tests/support/wait.h"

namespace qel::app {

// No bus answers here: the tray application's D-Bus services find nothing.
inline const std::vector<std::string> noDesktopBuses = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                                                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system"};

// A port of 127.0.0.1 that nothing listens on now, for a host that must
// have a known one.
inline uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// What a host's standard error said so far, read as it comes.
struct StderrSeen {
  explicit StderrSeen(HostProcess& host) : host(host) {}
  HostProcess& host;
  std::string text;
  bool waitFor(const std::string& fragment, double seconds = 20) {
    return tavrin::test::waitUntil(
        [&] {
          text += host.readStderr(0.05);
          return text.find(fragment) != std::string::npos;
        },
        seconds);
  }
};

}  // namespace qel::app
