#include "core/peer_policy.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace peer_policy_test {

TEST(PeerPolicy, TailnetRangeAndStrictDottedDecimal) {
  for (const char* yes : {"100.64.0.0", "100.127.255.255", "100.064.000.001", "100.100.1.2"})
    EXPECT_TRUE(PeerPolicy::isTailscale(yes)) << yes;
  for (const char* no : {"100.63.255.255", "100.128.0.1", "101.64.0.1", "100.64.0", "100.64.0.256", "100.64..1",
                         "100.64.0.1.5", " 100.64.0.1", "100.64.0.1 ", "+100.64.0.1", "100.64.0.0001", "", "100.64.0.",
                         "::ffff:100.64.0.1", "100.64.0.1%lo", "१००.64.0.1"})
    EXPECT_FALSE(PeerPolicy::isTailscale(no)) << no;
  EXPECT_EQ(PeerPolicy::ipv4Octets("100.064.000.001"), (std::array<uint8_t, 4>{100, 64, 0, 1}));
}

TEST(PeerPolicy, LocalAddressesNeedPermissionTailnetAlwaysAllowed) {
  const std::optional<std::string> own = "100.90.1.1";
  struct Case {
    const char* host;
    bool withoutLocal;
    bool withLocal;
  };
  for (auto c : {Case{"127.0.0.1", false, true}, Case{"::1", false, true}, Case{"100.90.1.1", false, true},
                 Case{"100.100.1.2", true, true}, Case{"192.168.1.10", false, false},
                 // Other spellings of loopback are neither local nor tailnet.
                 Case{"127.0.0.2", false, false}, Case{"0:0:0:0:0:0:0:1", false, false},
                 Case{"::ffff:127.0.0.1", false, false}}) {
    EXPECT_EQ(PeerPolicy::isAllowed(c.host, own, false), c.withoutLocal) << c.host;
    EXPECT_EQ(PeerPolicy::isAllowed(c.host, own, true), c.withLocal) << c.host;
  }
  EXPECT_TRUE(PeerPolicy::isAllowed("100.90.1.1", std::nullopt, false));
}

TEST(PeerPolicy, ConstantTimeEqualComparesBytes) {
  EXPECT_TRUE(PeerPolicy::constantTimeEqual("", ""));
  EXPECT_FALSE(PeerPolicy::constantTimeEqual("a", ""));
  const std::string token = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
  std::string last = token;
  last.back() = 'g';
  std::string first = token;
  first.front() = 'Z';
  EXPECT_TRUE(PeerPolicy::constantTimeEqual(token, std::string(token)));
  EXPECT_FALSE(PeerPolicy::constantTimeEqual(token, last));
  EXPECT_FALSE(PeerPolicy::constantTimeEqual(token, first));
  EXPECT_FALSE(PeerPolicy::constantTimeEqual(token, token + "x"));
  EXPECT_FALSE(PeerPolicy::constantTimeEqual(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

}  // namespace peer_policy_test
}  // namespace tavrin

TEST(PeerPolicy, ShelfPeersOnlyOnTheTailnetOrLoopbackWhenAllowed) {
  struct Case {
    const char* host;
    bool allowLocal;
    bool stored;
  };
  const Case cases[] = {
      {"100.64.0.7", false, true},
      {"100.127.255.254", false, true},
      {"100.128.0.1", false, false},
      {"192.168.1.5", true, false},
      {"8.8.8.8", false, false},
      {"mac.tail1234.ts.net", false, true},
      {"Mac.Tail1234.TS.NET", false, true},
      {"mac.beta.tailscale.net", false, true},
      {".ts.net", false, false},
      {"ts.net", false, false},
      {"evil.ts.net.example.com", false, false},
      {"a..ts.net", false, false},
      {"mac ts.net", false, false},
      {"127.0.0.1", true, true},
      {"127.0.0.1", false, false},
      {"localhost", true, false},
      {"::1", true, false},
      {"", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tavrin::PeerPolicy::isShelfPeerHost(c.host, c.allowLocal), c.stored) << c.host << " " << c.allowLocal;
}
