#include <gtest/gtest.h>

#include <unordered_set>

#include "core/host_network.h"

namespace tavrin {
namespace host_network_test {

TEST(HostNetwork, IsMAC) {
  struct Case {
    const char* text;
    bool usable;
  } cases[] = {
      {"a4:83:e7:0b:5c:21", true},     {"00:00:00:00:00:01", true},
      {"A4:83:E7:0B:5C:21", false},    {"00:00:00:00:00:00", false},
      {"ff:ff:ff:ff:ff:ff", false},    {"a4:83:e7:0b:5c", false},
      {"a4:83:e7:0b:5c:21:00", false}, {"a4:83:e7:0b:5c:2", false},
      {"a4-83-e7-0b-5c-21", false},    {"a4:83:e7:0b:5c:21:", false},
      {"a4:83:e7:0b:5c:g1", false},    {"", false},
      {"a4:83:e7:0b:5c: 1", false},    {"a4:83:e7:0b:5c:\xEF\xBC\x91", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HostNetwork::isMAC(c.text), c.usable) << c.text;
  EXPECT_EQ(HostNetwork::macBytes("a4:83:e7:0b:5c:21"), (std::array<uint8_t, 6>{0xA4, 0x83, 0xE7, 0x0B, 0x5C, 0x21}));
  EXPECT_FALSE(HostNetwork::macBytes("ff:ff:ff:ff:ff:ff"));
}

TEST(HostNetwork, MagicPacketIsByteExact) {
  const auto packet = HostNetwork::magicPacket("a4:83:e7:0b:5c:21");
  ASSERT_TRUE(packet);
  Bytes expected(6, 0xFF);
  for (int i = 0; i < 16; ++i) expected.insert(expected.end(), {0xA4, 0x83, 0xE7, 0x0B, 0x5C, 0x21});
  EXPECT_EQ(packet->size(), 102u);
  EXPECT_EQ(*packet, expected);
  EXPECT_FALSE(HostNetwork::magicPacket("A4:83:E7:0B:5C:21"));
  EXPECT_FALSE(HostNetwork::magicPacket("00:00:00:00:00:00"));
}

TEST(HostNetwork, IPv4) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"192.168.1.20", 0xC0A80114u},
      {"010.0.0.1", 0x0A000001u},
      {"10.0.0.1", 0x0A000001u},
      {"+1.2.3.4", 0x01020304u},
      {"-0.0.0.1", 1u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"0000000000001.0.0.0", 0x01000000u},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1..3.4", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"+.1.2.3", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
      {"1.2.3.99999999999999999999", std::nullopt},
      {"1.2.3.\xD9\xA1", std::nullopt},  // an Arabic-Indic digit is not a digit here
  };
  for (const auto& c : cases) EXPECT_EQ(HostNetwork::ipv4(c.text), c.value) << c.text;
}

TEST(HostNetwork, Broadcast) {
  struct Case {
    const char* address;
    int64_t prefix;
    std::optional<std::string> broadcast;
  } cases[] = {
      {"192.168.1.20", 24, "192.168.1.255"},     {"10.0.3.7", 23, "10.0.3.255"},     {"10.1.2.3", 8, "10.255.255.255"},
      {"192.168.1.9", 30, "192.168.1.11"},       {"10.0.0.1", 1, "127.255.255.255"}, {"192.168.1.20", 0, std::nullopt},
      {"192.168.1.20", 31, std::nullopt},        {"192.168.1.20", 32, std::nullopt}, {"192.168.1.20", -8, std::nullopt},
      {"192.168.1.20", 1LL << 40, std::nullopt}, {"nope", 24, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((HostNetwork{"a4:83:e7:0b:5c:21", c.address, c.prefix}.broadcast()), c.broadcast)
        << c.address << "/" << c.prefix;
  }
}

TEST(HostNetwork, SharesNetwork) {
  const auto net = [](const char* address, int64_t prefix) { return HostNetwork{"", address, prefix}; };
  EXPECT_TRUE(net("192.168.1.20", 24).sharesNetwork(net("192.168.1.200", 24)));
  EXPECT_FALSE(net("192.168.1.20", 24).sharesNetwork(net("192.168.2.20", 24)));
  EXPECT_FALSE(net("192.168.1.20", 24).sharesNetwork(net("192.168.1.20", 16)));
  EXPECT_FALSE(net("192.168.1.20", 31).sharesNetwork(net("192.168.1.21", 31)));
  EXPECT_FALSE(net("192.168.1.20", 0).sharesNetwork(net("10.0.0.1", 0)));
  EXPECT_TRUE(net("10.0.2.1", 23).sharesNetwork(net("10.0.3.254", 23)));
  EXPECT_FALSE(net("10.0.2.1", 24).sharesNetwork(net("bad", 24)));
  // The hardware address plays no part.
  EXPECT_TRUE((HostNetwork{"a4:83:e7:0b:5c:21", "10.0.0.1", 8}.sharesNetwork({"x", "10.9.9.9", 8})));
}

TEST(HostNetwork, ValueAndWireForm) {
  const HostNetwork network{"a4:83:e7:0b:5c:21", "192.168.1.20", 24};
  EXPECT_EQ(wire::encode(network), R"({"mac":"a4:83:e7:0b:5c:21","address":"192.168.1.20","prefix":24})");
  EXPECT_EQ(wire::decode<HostNetwork>(R"({"prefix":-3,"address":"x","mac":"y","z":1})"), (HostNetwork{"y", "x", -3}));
  EXPECT_FALSE(wire::decode<HostNetwork>(R"({"mac":"y","address":"x","prefix":2.5})"));
  std::unordered_set<HostNetwork> set{network, network, HostNetwork{"a4:83:e7:0b:5c:21", "192.168.1.20", 16}};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace host_network_test
}  // namespace tavrin
