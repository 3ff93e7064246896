#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fake/network_interfaces.h"
#include "platform/fake/udp_sender.h"
#include "platform/linux/environment.h"

namespace tavrin::test {

// The real backends, but a scripted interface list and datagrams that go
// only to a loopback port: a host whose wake-on-LAN never reaches a network.
struct LoopbackWakeEnvironment final : platform::linux::Environment {
  using platform::linux::Environment::Environment;
  std::shared_ptr<platform::NetworkInterfaces> networkInterfaces() override { return interfaces; }
  std::shared_ptr<platform::UdpSender> udpSender() override { return udp; }

  // One wired interface, "eth0" at 192.168.1.20/24 with a wake-capable
  // card, and every datagram sent to 127.0.0.1 on `receiverPort` instead:
  // a host that can wake others, whose packets never leave the machine.
  void onWiredNetwork(uint16_t receiverPort) {
    using Family = platform::InterfaceAddress::Family;
    interfaces->set(std::vector<platform::InterfaceAddress>{
        {"eth0", Family::ipv4, "192.168.1.20", true, "255.255.255.0", true, false, 2},
        {"eth0", Family::hardware, "02:11:22:33:44:55", true, "", true, false, 2}});
    udp->redirectTo(receiverPort);
  }

  std::shared_ptr<platform::fake::NetworkInterfaces> interfaces = std::make_shared<platform::fake::NetworkInterfaces>();
  std::shared_ptr<platform::fake::UdpSender> udp = std::make_shared<platform::fake::UdpSender>();
};

}  // namespace tavrin::test
