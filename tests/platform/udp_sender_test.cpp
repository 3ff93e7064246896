#include "platform/linux/udp_sender.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include "platform/linux/network_interfaces.h"
#include "tests/support/udp_receiver.h"

namespace platform::linux {
namespace udp_sender_test {

// The only real send of the tests: through the loopback interface to a
// socket of the test's own on 127.0.0.1.
TEST(UdpSenderTest, OneDatagramThroughLoopbackArrivesWhole) {
  tavrin::test::UdpReceiver receiver;
  ASSERT_NE(receiver.port(), 0);
  std::vector<uint8_t> datagram(102, 0xff);
  for (size_t i = 6; i < datagram.size(); ++i) datagram[i] = static_cast<uint8_t>(i);
  UdpSender sender;
  const auto outcome =
      sender.send(datagram, {"lo", if_nametoindex("lo"), "127.0.0.1"}, {"127.0.0.1"}, {receiver.port()});
  EXPECT_EQ(outcome, (UdpSender::Outcome{1, 0}));
  EXPECT_EQ(receiver.next(), datagram);
}

TEST(UdpSenderTest, AnUnreadableDestinationFailsAlone) {
  tavrin::test::UdpReceiver receiver;
  UdpSender sender;
  const auto outcome = sender.send({1, 2, 3}, {"lo", if_nametoindex("lo"), "127.0.0.1"},
                                   {"not an address", "127.0.0.1"}, {receiver.port()});
  EXPECT_EQ(outcome.sent, 1);
  EXPECT_EQ(outcome.error, EINVAL);
  EXPECT_EQ(receiver.next(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(NetworkInterfacesTest, TheDefaultRouteFromTheRoutingTable) {
  const std::string heading = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    const char* what;
    std::string table;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"one default route",
       heading + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n" +
           "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
       "wlan0"},
      {"the lowest metric wins",
       heading + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
           "eth1\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "eth1"},
      {"a route that is not up", heading + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
       std::nullopt},
      {"no default route", heading + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", std::nullopt},
      {"garbage", heading + "eth0 zz yy xx\n\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkInterfaces::defaultRoute(c.table), c.name) << c.what;
}

TEST(NetworkInterfacesTest, LoopbackIsListedWithItsFlagsAndIndex) {
  const auto list = NetworkInterfaces().addresses();
  ASSERT_TRUE(list);
  bool found = false;
  for (const auto& entry : *list) {
    if (entry.name != "lo" || entry.family != InterfaceAddress::Family::ipv4) continue;
    found = true;
    EXPECT_EQ(entry.address, "127.0.0.1");
    EXPECT_EQ(entry.netmask, "255.0.0.0");
    EXPECT_TRUE(entry.loopback);
    EXPECT_TRUE(entry.up);
    EXPECT_EQ(entry.index, if_nametoindex("lo"));
  }
  EXPECT_TRUE(found);
}

}  // namespace udp_sender_test
}  // namespace platform::linux
