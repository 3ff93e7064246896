#include "hostkit/links/wake_sender.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/host_network.h"
#include "core/log.h"
#include "hostkit/session/local_network.h"
#include "platform/fake/network_interfaces.h"
#include "platform/fake/udp_sender.h"
#include "tests/support/udp_receiver.h"

namespace qel {
namespace wake_sender_test {

using platform::InterfaceAddress;
using Family = InterfaceAddress::Family;
using tavrin::WakeRefusal;

const std::string mac = "aa:bb:cc:dd:ee:0f";

// An up, running interface's IPv4 entry and its hardware entry.
std::vector<InterfaceAddress> interface(const std::string& name, const std::string& address,
                                        const std::string& netmask = "255.255.255.0",
                                        const std::string& hardware = "02:00:00:00:00:01", uint32_t index = 2) {
  return {{name, Family::ipv4, address, true, netmask, true, false, index},
          {name, Family::hardware, hardware, true, "", true, false, index}};
}

std::vector<InterfaceAddress> join(std::initializer_list<std::vector<InterfaceAddress>> parts) {
  std::vector<InterfaceAddress> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> names(const std::vector<LocalNetwork::Interface>& interfaces) {
  std::vector<std::string> result;
  for (const auto& interface : interfaces) result.push_back(interface.name);
  return result;
}

TEST(LocalNetworkTest, UsableInterfacesAndTheirOrder) {
  struct Case {
    const char* what;
    std::vector<InterfaceAddress> list;
    std::optional<std::string> defaultRoute;
    std::vector<std::string> usable;
  };
  auto down = interface("eth3", "10.0.0.3");
  down[0].up = down[1].up = false;
  auto notRunning = interface("eth4", "10.0.0.4");
  notRunning[0].running = notRunning[1].running = false;
  auto loopback = interface("lo", "10.0.0.5");
  loopback[0].loopback = loopback[1].loopback = true;
  const Case cases[] = {
      {"by name, digits by value",
       join({interface("eth10", "10.0.0.10"), interface("eth2", "192.168.0.2")}),
       std::nullopt,
       {"eth2", "eth10"}},
      {"the default route's interface first",
       join({interface("eth2", "10.0.0.2"), interface("wlan0", "172.16.5.1"), interface("eth10", "10.1.0.1")}),
       "wlan0",
       {"wlan0", "eth2", "eth10"}},
      {"tailnet, public and other private-looking addresses do not qualify",
       join({interface("tailscale0", "100.64.0.1"), interface("eth0", "8.8.4.4"), interface("eth1", "172.32.0.1"),
             interface("eth2", "192.169.0.1"), interface("eth3", "172.31.255.1")}),
       std::nullopt,
       {"eth3"}},
      {"without a usable hardware address",
       join({{{"eth0", Family::ipv4, "10.0.0.1", true, "255.0.0.0", true, false, 2}},
             interface("eth1", "10.0.0.2", "255.0.0.0", "00:00:00:00:00:00"),
             interface("eth2", "10.0.0.3", "255.0.0.0", "ff:ff:ff:ff:ff:ff"),
             interface("eth3", "10.0.0.4", "255.0.0.0", "")}),
       std::nullopt,
       {}},
      {"down, not running or loopback", join({down, notRunning, loopback}), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    platform::fake::NetworkInterfaces system;
    system.set(c.list);
    system.setDefaultRoute(c.defaultRoute);
    EXPECT_EQ(names(LocalNetwork::interfaces(system)), c.usable) << c.what;
  }
  platform::fake::NetworkInterfaces unreadable;
  unreadable.set(std::nullopt);
  EXPECT_TRUE(LocalNetwork::interfaces(unreadable).empty());
}

TEST(LocalNetworkTest, AnInterfaceKeepsItsFirstPrivateAddress) {
  platform::fake::NetworkInterfaces system;
  auto list = interface("eth0", "100.64.0.7", "255.192.0.0", "02:aa:bb:cc:dd:ee", 7);
  list.push_back({"eth0", Family::ipv4, "192.168.1.20", true, "255.255.255.0", true, false, 7});
  list.push_back({"eth0", Family::ipv4, "10.0.0.20", true, "255.0.0.0", true, false, 7});
  list.push_back({"eth0", Family::ipv6, "fe80::1", true, "", true, false, 7});
  system.set(list);
  const auto usable = LocalNetwork::interfaces(system);
  ASSERT_EQ(usable.size(), 1u);
  EXPECT_EQ(usable[0], (LocalNetwork::Interface{"eth0", 7, {"02:aa:bb:cc:dd:ee", "192.168.1.20", 24}}));
  EXPECT_EQ(LocalNetwork::current(system), usable[0].network);
}

class WakeSenderTest : public ::testing::Test {
 protected:
  WakeSenderTest() {
    system->set(interface("eth0", "192.168.1.20"));
    udp->redirectTo(receiver.port());
  }
  std::shared_ptr<platform::fake::NetworkInterfaces> system = std::make_shared<platform::fake::NetworkInterfaces>();
  std::shared_ptr<platform::fake::UdpSender> udp = std::make_shared<platform::fake::UdpSender>();
  WakeSender sender{system, udp};
  tavrin::test::UdpReceiver receiver;
  tavrin::LogCapture log;
};

TEST_F(WakeSenderTest, FourMagicPacketsToTheSubnetAndEveryone) {
  ASSERT_NE(receiver.port(), 0);
  EXPECT_EQ(sender.send(mac), std::nullopt);
  const auto packet = tavrin::HostNetwork::magicPacket(mac);
  ASSERT_TRUE(packet);
  ASSERT_EQ(packet->size(), 102u);
  const auto sent = udp->datagrams();
  const std::pair<std::string, uint16_t> expected[] = {
      {"192.168.1.255", 9}, {"192.168.1.255", 7}, {"255.255.255.255", 9}, {"255.255.255.255", 7}};
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::make_pair(sent[i].address, sent[i].port), expected[i]) << i;
    EXPECT_EQ(sent[i].via, (platform::UdpSender::Interface{"eth0", 2, "192.168.1.20"}));
    EXPECT_EQ(receiver.next(), *packet) << i;
  }
  EXPECT_TRUE(log.contains("wake: sent 4 of 4 on eth0"));
  EXPECT_FALSE(log.contains("errno"));
}

TEST_F(WakeSenderTest, RefusedWithoutSendingWhenThereIsNoWayOut) {
  struct Case {
    const char* what;
    std::vector<InterfaceAddress> list;
    std::string mac;
  };
  const Case cases[] = {
      {"prefix 31", interface("eth0", "192.168.1.20", "255.255.255.254"), mac},
      {"prefix 32", interface("eth0", "192.168.1.20", "255.255.255.255"), mac},
      {"no usable interface", interface("eth0", "100.64.0.20"), mac},
      {"no hardware address", interface("eth0", "192.168.1.20"), "AA:BB:CC:DD:EE:FF"},
      {"not an address at all", interface("eth0", "192.168.1.20"), "wake me"},
  };
  for (const auto& c : cases) {
    system->set(c.list);
    EXPECT_EQ(sender.send(c.mac), WakeRefusal::noNetwork) << c.what;
    if (c.mac == mac) {
      EXPECT_EQ(sender.probe(), WakeRefusal::noNetwork) << c.what;
    }
  }
  EXPECT_TRUE(udp->datagrams().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(WakeSenderTest, FailuresDecideOnlyWhenNothingWentOut) {
  struct Case {
    const char* what;
    int failing;  // the first sends that fail
    int error;
    std::optional<WakeRefusal> result;
    std::string line;
  };
  const Case cases[] = {
      {"no route: denied", 4, EHOSTUNREACH, WakeRefusal::denied,
       "wake: sent 0 of 4 on eth0 (errno " + std::to_string(EHOSTUNREACH) + ")"},
      {"not permitted: denied", 4, EPERM, WakeRefusal::denied, "(errno " + std::to_string(EPERM) + ")"},
      {"permission denied: denied", 4, EACCES, WakeRefusal::denied, "(errno " + std::to_string(EACCES) + ")"},
      {"network down: no network", 4, ENETDOWN, WakeRefusal::noNetwork, "(errno " + std::to_string(ENETDOWN) + ")"},
      {"one of four is enough", 3, EHOSTUNREACH, std::nullopt, "wake: sent 1 of 4 on eth0"},
  };
  for (const auto& c : cases) {
    log.clear();
    int count = 0;
    udp->setFailRule(
        [&count, c](const platform::fake::UdpSender::Datagram&) { return count++ < c.failing ? c.error : 0; });
    EXPECT_EQ(sender.send(mac), c.result) << c.what;
    EXPECT_TRUE(log.contains(c.line)) << c.what;
    if (c.result == std::nullopt) {
      EXPECT_FALSE(log.contains("errno")) << c.what;
    }
  }
}

TEST_F(WakeSenderTest, TheProbeSendsOneZeroByte) {
  EXPECT_EQ(sender.probe(), std::nullopt);
  const auto sent = udp->datagrams();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].address, "192.168.1.255");
  EXPECT_EQ(sent[0].port, 9);
  EXPECT_EQ(receiver.next(), std::vector<uint8_t>{0});
  EXPECT_TRUE(log.contains("wake: probe went out"));

  udp->setFailRule([](const platform::fake::UdpSender::Datagram&) { return EACCES; });
  EXPECT_EQ(sender.probe(), WakeRefusal::denied);
  EXPECT_TRUE(log.contains("wake: probe failed (errno " + std::to_string(EACCES) + ")"));
}

}  // namespace wake_sender_test
}  // namespace qel
