#include "platform/linux/udp_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::linux {

namespace {

bool ipv4(const std::string& text, uint16_t port, sockaddr_in& out) {
  out = {};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

}  // namespace

UdpSender::Outcome UdpSender::send(const std::vector<uint8_t>& datagram, const Interface& via,
                                   const std::vector<std::string>& to, const std::vector<uint16_t>& ports) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return {0, errno};
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // Every datagram leaves through this interface whatever the routing
  // table says. Binding to a device may need a privilege this process
  // lacks; the interface's own address then picks it as well as it can.
  if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, via.name.c_str(), static_cast<socklen_t>(via.name.size())) != 0) {
    sockaddr_in local;
    if (ipv4(via.address, 0, local)) bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  }
  Outcome outcome;
  for (const auto& address : to) {
    for (const uint16_t port : ports) {
      sockaddr_in destination;
      if (!ipv4(address, port, destination)) {
        outcome.error = EINVAL;
        continue;
      }
      ssize_t n;
      do {
        n = sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination),
                   sizeof destination);
      } while (n < 0 && errno == EINTR);
      if (n >= 0 && static_cast<size_t>(n) == datagram.size()) {
        ++outcome.sent;
      } else {
        outcome.error = n < 0 ? errno : EMSGSIZE;
      }
    }
  }
  close(fd);
  return outcome;
}

}  // namespace platform::linux
