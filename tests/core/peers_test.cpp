#include <gtest/gtest.h>

#include <unordered_set>

#include "core/shelf_peer.h"
#include "core/tailnet_peer.h"

namespace tavrin {
namespace peers_test {

TEST(ShelfPeer, IsID) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(ShelfPeer::isID(id));
  EXPECT_FALSE(ShelfPeer::isID(id.substr(1)));
  EXPECT_FALSE(ShelfPeer::isID(id + "0"));
  EXPECT_FALSE(ShelfPeer::isID("A" + id.substr(1)));
  EXPECT_FALSE(ShelfPeer::isID(std::string(32, 'g')));
  EXPECT_FALSE(ShelfPeer::isID(""));
  // Full-width digits are not hex digits here, and do not count as one character each.
  EXPECT_FALSE(ShelfPeer::isID("\xEF\xBC\x90" + id.substr(1)));
}

TEST(ShelfPeer, IsPass) {
  const std::string pass = "AZaz09_-AZaz09_-AZaz09_-AZaz09_-";
  EXPECT_TRUE(ShelfPeer::isPass(pass));
  for (char bad : {'+', '/', '=', ' ', '.'}) EXPECT_FALSE(ShelfPeer::isPass(pass.substr(1) + bad)) << bad;
  EXPECT_FALSE(ShelfPeer::isPass(""));
  EXPECT_FALSE(ShelfPeer::isPass(pass.substr(1)));
  EXPECT_FALSE(ShelfPeer::isPass(pass + "A"));
}

TEST(ShelfPeer, WireForm) {
  const ShelfPeer peer{"0123456789abcdef0123456789abcdef", "Desk", true};
  EXPECT_EQ(wire::encode(peer), R"({"id":"0123456789abcdef0123456789abcdef","name":"Desk","live":true})");
  EXPECT_EQ(wire::decode<ShelfPeer>(*wire::encode(peer)), peer);
  EXPECT_FALSE(wire::decode<ShelfPeer>(R"({"id":"i","name":"n"})"));
  EXPECT_FALSE(wire::decode<std::vector<ShelfPeer>>(R"([{"id":"i","name":"n","live":false},{"id":"i","name":"n"}])"));
  std::unordered_set<ShelfPeer> set{peer, peer, ShelfPeer{peer.id, peer.name, false}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(TailnetPeer, WireFormAndHostOS) {
  const TailnetPeer bare{"desk", "100.64.0.2", std::nullopt, "linux", true};
  EXPECT_EQ(wire::encode(bare), R"({"name":"desk","address":"100.64.0.2","os":"linux","online":true})");
  EXPECT_EQ(wire::decode<TailnetPeer>(*wire::encode(bare)), bare);
  EXPECT_EQ(bare.hostOS(), HostOS::linux);

  const auto named = wire::decode<TailnetPeer>(
      R"({"name":"m","address":"100.64.0.3","dnsName":"m.tail.ts.net","os":"macOS","online":false,"extra":1})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->dnsName, "m.tail.ts.net");
  EXPECT_EQ(named->os, "macOS");  // any text is accepted on the wire
  EXPECT_FALSE(named->hostOS());
  EXPECT_EQ((TailnetPeer{"m", "a", std::nullopt, "mac", false}.hostOS()), HostOS::mac);
  EXPECT_FALSE((TailnetPeer{"m", "a", std::nullopt, "", false}.hostOS()));
  EXPECT_EQ(wire::decode<TailnetPeer>(R"({"name":"m","address":"a","dnsName":null,"os":"mac","online":false})"),
            (TailnetPeer{"m", "a", std::nullopt, "mac", false}));
  EXPECT_FALSE(wire::decode<TailnetPeer>(R"({"name":"m","address":"a","os":"mac"})"));

  std::unordered_set<TailnetPeer> set{bare, bare, *named};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace peers_test
}  // namespace tavrin
