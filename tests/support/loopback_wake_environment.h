#pragma once

#include <memory>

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
  std::shared_ptr<platform::fake::NetworkInterfaces> interfaces = std::make_shared<platform::fake::NetworkInterfaces>();
  std::shared_ptr<platform::fake::UdpSender> udp = std::make_shared<platform::fake::UdpSender>();
};

}  // namespace tavrin::test
