#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Sends one UDP datagram to several IPv4 destinations through one network
// interface, broadcast addresses allowed (wake-on-LAN).
class UdpSender {
 public:
  // The interface the datagrams leave through: its system name and index,
  // and its own IPv4 address (dotted decimal) for systems that will only
  // bind a socket to the address.
  struct Interface {
    std::string name;
    uint32_t index = 0;
    std::string address;
    bool operator==(const Interface&) const = default;
  };
  struct Outcome {
    // Datagrams that went out whole.
    int sent = 0;
    // The system error number of the last failure; 0 when none failed.
    int error = 0;
    bool operator==(const Outcome&) const = default;
  };

  virtual ~UdpSender() = default;
  // Sends `datagram` to every address of `to` (dotted IPv4), on each of
  // `ports`, address by address; a failed send does not stop the others.
  // Blocks for the few system calls it makes; any thread.
  virtual Outcome send(const std::vector<uint8_t>& datagram, const Interface& via, const std::vector<std::string>& to,
                       const std::vector<uint16_t>& ports) = 0;
};

}  // namespace platform
