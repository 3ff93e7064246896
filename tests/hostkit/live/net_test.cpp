#include "hostkit/session/net.h"

#include <gtest/gtest.h>

#include "platform/fake/network_interfaces.h"
#include "platform/linux/network_interfaces.h"

namespace qel {
namespace net_test {

using platform::InterfaceAddress;
using Family = InterfaceAddress::Family;

TEST(Net, TailscaleAddressIsFirstUpIPv4InRange) {
  platform::fake::NetworkInterfaces interfaces;
  EXPECT_EQ(Net::tailscaleIPv4(interfaces), std::nullopt);
  interfaces.set(std::vector<InterfaceAddress>{
      {"lo", Family::ipv4, "127.0.0.1", true},
      {"tailscale0", Family::ipv4, "100.70.0.9", false},  // down
      {"tailscale0", Family::ipv6, "fd7a:115c:a1e0::1", true},
      {"eth0", Family::ipv4, "192.168.1.3", true},
      {"eth1", Family::other, "", true},
      {"utun3", Family::ipv4, "100.101.2.3", true},
      {"utun4", Family::ipv4, "100.64.0.1", true},
  });
  EXPECT_EQ(Net::tailscaleIPv4(interfaces), "100.101.2.3");
  // Tailscale's own interface wins over an earlier address of the same range
  // (carrier-grade NAT hands those out too).
  struct Case {
    std::vector<InterfaceAddress> list;
    std::optional<std::string> chosen;
  };
  for (const Case& c : {
           Case{{{"wwan0", Family::ipv4, "100.64.3.4", true}, {"tailscale0", Family::ipv4, "100.90.1.2", true}},
                "100.90.1.2"},
           Case{{{"wwan0", Family::ipv4, "100.64.3.4", true}, {"tailscale1", Family::ipv4, "100.91.1.2", true}},
                "100.91.1.2"},
           Case{{{"wwan0", Family::ipv4, "100.64.3.4", true}, {"tailscale0", Family::ipv4, "100.90.1.2", false}},
                "100.64.3.4"},
           Case{{{"wwan0", Family::ipv4, "100.64.3.4", true}, {"tailscale0", Family::ipv4, "10.1.2.3", true}},
                "100.64.3.4"},
       }) {
    interfaces.set(c.list);
    EXPECT_EQ(Net::tailscaleIPv4(interfaces), c.chosen);
  }
  interfaces.set(std::vector<InterfaceAddress>{{"eth0", Family::ipv4, "10.0.0.2", true}});
  EXPECT_EQ(Net::tailscaleIPv4(interfaces), std::nullopt);
  interfaces.set(std::nullopt);
  EXPECT_EQ(Net::tailscaleIPv4(interfaces), std::nullopt);
}

TEST(Net, LinuxListHasLoopback) {
  platform::linux::NetworkInterfaces interfaces;
  auto list = interfaces.addresses();
  ASSERT_TRUE(list);
  bool loopback = false;
  for (const auto& entry : *list) loopback |= entry.family == Family::ipv4 && entry.address == "127.0.0.1" && entry.up;
  EXPECT_TRUE(loopback);
}

}  // namespace net_test
}  // namespace qel
