#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/client_message.h"

namespace tavrin {
namespace client_message_validation_test {

using M = ClientMessage;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const std::string peerID = "0123456789abcdef0123456789abcdef";
const std::string pass = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";
const std::string hexToken = std::string(64, 'A');
const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // Base64 of 32 bytes

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string emoji = "\xF0\x9F\x91\x8D";  // one character, four bytes
const std::string kana = "\xE3\x81\x82";       // one character, three bytes

M::ShelfPeerAdd peerAdd(std::string host = "studio.tail1.ts.net", uint16_t port = 5290) {
  return {peerID, "Studio", std::move(host), port, pass};
}

M::ShelfNotify notify(std::string token = hexToken, std::string key = key32,
                      std::optional<std::string> topic = std::nullopt) {
  return {std::move(token), std::move(key), false, true, std::move(topic)};
}

M::ShelfPutFile putFile(std::string name = "report.pdf", int64_t bytes = 10, std::string from = "iPhone") {
  return {9, std::move(from), std::move(name), bytes, false};
}

TEST(ClientMessageValidation, ClampsNumbers) {
  struct Case {
    M in;
    M out;
  } cases[] = {
      {M::Move{-25000, 0.5}, M::Move{-10000, 0.5}},
      {M::Move{10000, -10000}, M::Move{10000, -10000}},
      {M::Move{10000.5, -10000.5}, M::Move{10000, -10000}},
      {M::MoveTo{-0.2, 1.7}, M::MoveTo{0, 1}},
      {M::MoveTo{0.5, -0.0}, M::MoveTo{0.5, 0}},
      {M::Scroll{12345, -3, ScrollPhase::changed}, M::Scroll{10000, -3, ScrollPhase::changed}},
      {M::Scroll{1, 2, std::nullopt}, M::Scroll{1, 2, std::nullopt}},
      {M::Config{StreamConfig{100, inf, 240}}, M::Config{StreamConfig{640, 6.0, 60}}},
      {M::Config{StreamConfig{5000, 0.1, -3}}, M::Config{StreamConfig{3840, 0.5, 5}}},
      {M::Config{StreamConfig{1280, nan, 30}}, M::Config{StreamConfig{1280, 6.0, 30}}},
      {M::Audio{-5}, M::Audio{0}},
      {M::Audio{0}, M::Audio{0}},
      {M::Audio{1}, M::Audio{32}},
      {M::Audio{128}, M::Audio{128}},
      {M::Audio{999}, M::Audio{256}},
      {M::Audio{std::numeric_limits<int64_t>::min()}, M::Audio{0}},
  };
  for (const auto& c : cases) {
    const auto result = c.in.validated();
    ASSERT_TRUE(result) << *c.in.encode();
    EXPECT_EQ(*result, c.out) << *c.in.encode();
  }
}

TEST(ClientMessageValidation, DropsAndPasses) {
  struct Case {
    const char* what;
    M message;
    bool passes;
  } cases[] = {
      {"move dx NaN", M::Move{nan, 0}, false},
      {"move dy infinite", M::Move{0, -inf}, false},
      {"moveTo x infinite", M::MoveTo{inf, 0}, false},
      {"scroll dy NaN", M::Scroll{0, nan, ScrollPhase::began}, false},
      {"key 127", M::Key{127, true, false, Modifiers{}}, true},
      {"key 128", M::Key{128, true, false, Modifiers{}}, false},
      {"key 65535", M::Key{65535, false, false, Modifiers{}}, false},
      {"text 4000 characters", M::Text{std::string(4000, 'a')}, true},
      {"text 4001 characters", M::Text{std::string(4001, 'a')}, false},
      {"text 4000 emoji", M::Text{repeat(emoji, 4000)}, true},
      {"text 4001 emoji", M::Text{repeat(emoji, 4001)}, false},
      {"clipboard empty", M::Clipboard{""}, true},
      {"clipboard 48000 bytes", M::Clipboard{std::string(48000, 'a')}, true},
      {"clipboard 48001 bytes", M::Clipboard{std::string(48001, 'a')}, false},
      {"clipboard 48003 bytes in 16001 characters", M::Clipboard{repeat(kana, 16001)}, false},
      {"shelfPutText 48000 bytes", M::ShelfPutText{std::string(48000, 'a'), "iPad"}, true},
      {"shelfPutText 48001 bytes", M::ShelfPutText{std::string(48001, 'a'), "iPad"}, false},
      {"shelfPutText from 100 emoji", M::ShelfPutText{"t", repeat(emoji, 100)}, true},
      {"shelfPutText from 101", M::ShelfPutText{"t", std::string(101, 'f')}, false},
      {"shelfPutImage from 100", M::ShelfPutImage{1, std::string(100, 'f'), std::nullopt}, true},
      {"shelfPutImage from 101 characters", M::ShelfPutImage{1, repeat(kana, 101), true}, false},
      {"shelfPutFile 1 GiB", putFile("report.pdf", 1073741824), true},
      {"shelfPutFile 1 GiB + 1", putFile("report.pdf", 1073741825), false},
      {"shelfPutFile -1 bytes", putFile("report.pdf", -1), false},
      {"shelfPutFile 0 bytes", putFile("empty.txt", 0), true},
      {"shelfPutFile name .", putFile("."), false},
      {"shelfPutFile name with /", putFile("a/b"), false},
      {"shelfPutFile name of 256", putFile(std::string(256, 'n')), false},
      {"shelfPutFile name of 255", putFile(std::string(255, 'n')), true},
      {"shelfPutFile from 101", putFile("a.txt", 1, std::string(101, 'f')), false},
      {"shelfPeerAsk", M::ShelfPeerAsk{peerID, "Studio"}, true},
      {"shelfPeerAsk id upper case", M::ShelfPeerAsk{"0123456789ABCDEF0123456789ABCDEF", "Studio"}, false},
      {"shelfPeerAsk name 101", M::ShelfPeerAsk{peerID, std::string(101, 'n')}, false},
      {"shelfPeerAdd", peerAdd(), true},
      {"shelfPeerAdd IPv4 host", peerAdd("100.100.10.21", 6000), true},
      {"shelfPeerAdd id upper case", M::ShelfPeerAdd{"0123456789ABCDEF0123456789ABCDEF", "S", "h", 1, pass}, false},
      {"shelfPeerAdd pass with +", M::ShelfPeerAdd{peerID, "S", "h", 1, "+" + pass.substr(1)}, false},
      {"shelfPeerAdd name 101", M::ShelfPeerAdd{peerID, std::string(101, 'n'), "h", 1, pass}, false},
      {"shelfPeerAdd empty host", peerAdd(""), false},
      // The host dials this address with a secret: it must be a usable host and port.
      {"shelfPeerAdd port 0", peerAdd("studio.tail1.ts.net", 0), false},
      {"shelfPeerAdd port 65535", peerAdd("studio.tail1.ts.net", 65535), true},
      {"shelfPeerAdd host with a path", peerAdd("evil.example/x"), false},
      {"shelfPeerAdd host with user info", peerAdd("user@evil.example"), false},
      {"shelfPeerAdd host with a port", peerAdd("studio:80"), false},
      {"shelfPeerAdd host of 254", peerAdd(std::string(254, 'h')), false},
      {"shelfPeerAdd IPv4 out of range", peerAdd("300.1.1.1"), false},
      {"shelfPeerRemove", M::ShelfPeerRemove{peerID}, true},
      {"shelfPeerRemove 31 digits", M::ShelfPeerRemove{peerID.substr(1)}, false},
      {"shelfWake", M::ShelfWake{"aa:bb:cc:dd:ee:0f"}, true},
      {"shelfWake upper case", M::ShelfWake{"AA:BB:CC:DD:EE:FF"}, false},
      {"shelfWake five groups", M::ShelfWake{"aa:bb:cc:dd:ee"}, false},
      {"shelfWake short group", M::ShelfWake{"aa:bb:cc:dd:ee:f"}, false},
      {"shelfWake broadcast", M::ShelfWake{"ff:ff:ff:ff:ff:ff"}, false},
      {"shelfNotify upper-case token, no topic", notify(), true},
      {"shelfNotify with topic", notify(hexToken, key32, "com.example.app"), true},
      {"shelfNotify 31 digits", notify(std::string(31, 'a')), false},
      {"shelfNotify token with g", notify(std::string(31, 'a') + "g"), false},
      {"shelfNotify full-width token", notify(repeat("\xEF\xBC\x91", 32)), false},
      {"shelfNotify key of 31 bytes", notify(hexToken, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="), false},
      {"shelfNotify key of 33 bytes", notify(hexToken, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g"), false},
      {"shelfNotify topic without dot", notify(hexToken, key32, "comexample"), false},
      {"shelfNotify topic of 2", notify(hexToken, key32, "a."), false},
      {"fit width 49.9", M::Fit{FitSize{49.9, 844, 3}}, false},
      {"fit width 50", M::Fit{FitSize{50, 844, 3}}, true},
      {"fit scale 0", M::Fit{FitSize{390, 844, 0}}, false},
      {"fit scale 4", M::Fit{FitSize{390, 844, 4}}, true},
      {"fit scale 4.0001", M::Fit{FitSize{390, 844, 4.0001}}, false},
      {"fit without size", M::Fit{}, true},
      {"unlock empty", M::Unlock{""}, false},
      {"unlock 1024 bytes", M::Unlock{std::string(1024, 'p')}, true},
      {"unlock 1025 bytes", M::Unlock{std::string(1025, 'p')}, false},
  };
  for (const auto& c : cases) {
    const auto result = c.message.validated();
    EXPECT_EQ(result.has_value(), c.passes) << c.what;
    if (result && c.passes) {
      EXPECT_EQ(*result, c.message) << c.what;
    }
  }
}

TEST(ClientMessageValidation, HelloLosesOnlyAnInvalidFit) {
  const ClientHello hello{.token = pass,
                          .config = StreamConfig{100, inf, 240},
                          .layout = KeyboardLayoutKind::jis,
                          .display = 3,
                          .name = "iPhone",
                          .cursorShapes = true,
                          .fit = FitSize{390, 844, 0}};
  auto expected = hello;
  expected.fit.reset();
  EXPECT_EQ(M(M::Hello{hello}).validated(), M(M::Hello{expected}));

  auto valid = hello;
  valid.fit = FitSize{390, 844, 3};
  EXPECT_EQ(M(M::Hello{valid}).validated(), M(M::Hello{valid}));  // the configuration is not clamped here
  EXPECT_EQ(M(M::Hello{expected}).validated(), M(M::Hello{expected}));
}

TEST(ClientMessageValidation, CasesWithoutRulesComeBackUnchanged) {
  const M unchecked[] = {
      M::Ack{4294967295u},
      M::Button{true, true, Modifiers(255)},
      M::DragButton{false, Modifiers{}},
      M::SetLayout{},
      M::System{SystemAction::lock},
      M::Refresh{},
      M::Ping{nan},
      M::ClipboardSharing{true},
      M::ClipboardImages{false},
      M::Display{ClientHello::allDisplays},
      M::TailnetPeers{},
      M::SoundPaused{true},
      M::ShelfHello{""},
      M::ShelfFetch{""},
      M::ShelfRemove{std::string(5000, 'x')},
      M::ShelfPin{"", true},
      M::ShelfThumb{"../x"},
      M::ShelfCopy{"id"},
      M::ShelfSave{"id"},
      M::ShelfCancel{0},
      M::Curtain{true, true},
      M::ShelfArmWake{},
  };
  for (const auto& message : unchecked) {
    const auto result = message.validated();
    ASSERT_TRUE(result) << message.caseName();
    EXPECT_EQ(result->caseName(), message.caseName());
    // NaN never equals itself, so Ping is checked apart.
    if (const auto* ping = result->as<M::Ping>()) {
      EXPECT_TRUE(std::isnan(ping->ts));
    } else {
      EXPECT_EQ(*result, message) << message.caseName();
    }
  }
}

}  // namespace client_message_validation_test
}  // namespace tavrin
