#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/udp_sender.h"

namespace platform::fake {

// Records where each datagram was meant to go and sends it to a port of
// the test's own on 127.0.0.1 instead: nothing ever leaves this machine.
// Chosen sends fail with a chosen error. Thread-safe.
class UdpSender final : public platform::UdpSender {
 public:
  struct Datagram {
    Interface via;
    std::string address;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
    // The error it was made to fail with; 0 when it went out.
    int error = 0;
    bool operator==(const Datagram&) const = default;
  };
  // Answers the error a datagram fails with, or 0 to send it.
  using FailRule = std::function<int(const Datagram&)>;

  // Where every datagram really goes: 127.0.0.1 on this port. 0 (the
  // default) sends nothing and counts every datagram as sent.
  void redirectTo(uint16_t port);
  void setFailRule(FailRule rule);

  Outcome send(const std::vector<uint8_t>& datagram, const Interface& via, const std::vector<std::string>& to,
               const std::vector<uint16_t>& ports) override;

  // Every datagram asked for, in order, failed ones included.
  std::vector<Datagram> datagrams() const;

 private:
  mutable std::mutex mutex_;
  uint16_t port_ = 0;
  FailRule failRule_;
  std::vector<Datagram> datagrams_;
};

}  // namespace platform::fake
