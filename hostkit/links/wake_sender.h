#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/fit_state.h"
#include "hostkit/session/tailnet_reading.h"
#include "platform/network_interfaces.h"
#include "platform/udp_sender.h"

namespace qel {

// Wake-on-LAN from this machine: the magic packet as four datagrams from
// the first usable interface (LocalNetwork) to its subnet's broadcast
// address and to 255.255.255.255, each on ports 9 and 7, in that order.
// Keeps no state between calls; any thread, several at once.
class WakeSender final : public WakeSending {
 public:
  WakeSender(std::shared_ptr<platform::NetworkInterfaces> interfaces, std::shared_ptr<platform::UdpSender> udp);

  // Nothing when at least one datagram went out; `denied` when the system
  // refused them all for want of permission, `noNetwork` otherwise (not a
  // hardware address, no usable interface or broadcast address, failures).
  std::optional<tavrin::WakeRefusal> send(const std::string& hardwareAddress) override;
  // One datagram of a zero byte to the broadcast address on port 9, to
  // learn whether sending works; the same answers.
  std::optional<tavrin::WakeRefusal> probe();

  // How a send in which nothing went out is refused: `denied` for the
  // errors of a missing permission (EPERM, EACCES, EHOSTUNREACH).
  static tavrin::WakeRefusal refusal(int error);

 private:
  std::shared_ptr<platform::NetworkInterfaces> interfaces_;
  std::shared_ptr<platform::UdpSender> udp_;
};

}  // namespace qel
