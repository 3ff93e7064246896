#pragma once

#include "platform/udp_sender.h"

namespace platform::linux {

// Real datagrams: broadcast allowed, bound to the interface by name (or to
// its own address where the system refuses that), one socket per call.
class UdpSender final : public platform::UdpSender {
 public:
  Outcome send(const std::vector<uint8_t>& datagram, const Interface& via, const std::vector<std::string>& to,
               const std::vector<uint16_t>& ports) override;
};

}  // namespace platform::linux
