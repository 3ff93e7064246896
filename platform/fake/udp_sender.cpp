#include "platform/fake/udp_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::fake {

void UdpSender::redirectTo(uint16_t port) {
  std::lock_guard lock(mutex_);
  port_ = port;
}

void UdpSender::setFailRule(FailRule rule) {
  std::lock_guard lock(mutex_);
  failRule_ = std::move(rule);
}

UdpSender::Outcome UdpSender::send(const std::vector<uint8_t>& datagram, const Interface& via,
                                   const std::vector<std::string>& to, const std::vector<uint16_t>& ports) {
  uint16_t port;
  FailRule rule;
  {
    std::lock_guard lock(mutex_);
    port = port_;
    rule = failRule_;
  }
  const int fd = port ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP) : -1;
  sockaddr_in loopback = {};
  loopback.sin_family = AF_INET;
  loopback.sin_port = htons(port);
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  Outcome outcome;
  for (const auto& address : to) {
    for (const uint16_t destination : ports) {
      Datagram record{via, address, destination, datagram, 0};
      if (rule) record.error = rule(record);
      if (!record.error && port) {
        const ssize_t n = fd < 0 ? -1
                                 : sendto(fd, datagram.data(), datagram.size(), 0,
                                          reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback);
        if (n < 0 || static_cast<size_t>(n) != datagram.size()) record.error = n < 0 ? errno : EMSGSIZE;
      }
      if (record.error) {
        outcome.error = record.error;
      } else {
        ++outcome.sent;
      }
      std::lock_guard lock(mutex_);
      datagrams_.push_back(std::move(record));
    }
  }
  if (fd >= 0) close(fd);
  return outcome;
}

std::vector<UdpSender::Datagram> UdpSender::datagrams() const {
  std::lock_guard lock(mutex_);
  return datagrams_;
}

}  // namespace platform::fake
