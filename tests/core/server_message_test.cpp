#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "core/client_hello.h"
#include "core/server_message.h"
#include "tests/support/sample_shelf_item.h"

namespace tavrin {
namespace server_message_test {

using S = ServerMessage;
using Json = nlohmann::json;

const std::string peerID = "0123456789abcdef0123456789abcdef";
const std::string pass = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";

HostInfo fullHost() {
  HostInfo info;
  info.displayWidth = 1512;
  info.displayHeight = 982.5;
  info.accessibilityTrusted = true;
  info.keyboard = KeyboardLayoutKind::jis;
  info.displays = std::vector<DisplayInfo>{{1, 1512, 982.5, true, true}, {4, 2560, 1440, false, false}};
  info.displayID = ClientHello::allDisplays;
  info.actions = std::vector<std::string>{"missionControl", "curtain", "fitDesktop"};
  info.os = "mac";
  info.network = HostNetwork{"a4:83:e7:0b:5c:21", "192.168.1.20", 24};
  info.wakeArmed = false;
  info.laptop = true;
  return info;
}

ShelfItem fileItem() {
  auto item = test::sampleTextItem();
  item.id = "B2";
  item.kind = ShelfItem::Kind::file;
  item.preview = "report.pdf";
  item.bytes = 1073741824;
  item.name = "report.pdf";
  item.saved = true;
  item.pinned = true;
  return item;
}

// Every case, with optional values both present and absent where a case has them.
std::vector<ServerMessage> everyCase() {
  return {
      S::Hello{fullHost()},
      S::Hello{HostInfo{1920, 1080, false, KeyboardLayoutKind::us}},
      S::AuthFailed{},
      S::Replaced{},
      S::Error{"screenRecordingDenied"},
      S::Pong{1712345678.123456789},
      S::Cursor{0.25, 1},
      S::CursorShape{"arrow", "iVBORw0KGgo=", 17, 23, 4.5, 4},
      S::CursorShape{"arrow", std::nullopt, 17, 23, 4.5, 4},
      S::ScreenLocked{true},
      S::Clipboard{"h\xC3\xA9llo \"quoted\"\n"},
      S::TailnetPeers{{TailnetPeer{"studio", "100.100.10.21", "studio.tail1.ts.net", "mac", true},
                       TailnetPeer{"nas", "100.100.10.22", std::nullopt, "plan9", false}}},
      S::TailnetPeers{},
      S::SoundPaused{false},
      S::InputJapanese{true},
      S::Shelf{"Studio", {test::sampleTextItem(), fileItem()}, peerID},
      S::Shelf{"Mac", {}, std::nullopt},
      S::ShelfText{"X", "full text"},
      S::ShelfImage{"X", 4294967295u},
      S::ShelfMissing{"X"},
      S::ShelfThumb{"X", "/9j/4AAQ"},
      S::ShelfFile{"X", 2, 1073741824, "report.pdf"},
      S::ShelfFile{"X", 0, std::numeric_limits<int64_t>::min(), ""},
      S::ShelfPeerPass{peerID, pass},
      S::ShelfPeerPass{peerID, std::nullopt},
      S::ShelfPeers{{ShelfPeer{peerID, "Studio", true}}},
      S::FitState{FitState{FitState::Mode::virtual_, 1296, 600, std::nullopt}},
      S::FitState{FitState{FitState::Mode::off, 0, 0, std::string(FitState::notAllowed)}},
      S::Curtain{true, std::nullopt},
      S::Curtain{false, "failed"},
      S::ShelfWoke{"aa:bb:cc:dd:ee:ff", std::nullopt},
      S::ShelfWoke{"AA-BB", "noNetwork"},
      S::ShelfArmed{true},
  };
}

TEST(ServerMessage, EveryCaseRoundTrips) {
  std::set<std::string_view> names;
  for (const auto& message : everyCase()) {
    names.insert(message.caseName());
    const auto text = message.encode();
    ASSERT_TRUE(text) << message.caseName();
    EXPECT_EQ(S::decode(*text), message) << *text;
  }
  EXPECT_EQ(names.size(), std::variant_size_v<S::Case>);
  EXPECT_EQ(names.size(), 24u);
}

// The JSON a message encodes to, parsed, so number spelling does not matter.
Json encoded(const ServerMessage& message) {
  const auto text = message.encode();
  EXPECT_TRUE(text) << message.caseName();
  return text ? Json::parse(*text) : Json();
}

TEST(ServerMessage, WritesTheCatalogueShapes) {
  struct Case {
    ServerMessage message;
    const char* json;
  } cases[] = {
      {S::AuthFailed{}, R"({"authFailed":{}})"},
      {S::Replaced{}, R"({"replaced":{}})"},
      {S::Error{"noDisplay"}, R"({"error":{"_0":"noDisplay"}})"},
      {S::Pong{0.5}, R"({"pong":{"ts":0.5}})"},
      {S::CursorShape{"ibeam", std::nullopt, 9, 18, 4, 9},
       R"({"cursorShape":{"id":"ibeam","width":9,"height":18,"hotX":4,"hotY":9}})"},
      {S::ScreenLocked{false}, R"({"screenLocked":{"_0":false}})"},
      {S::Shelf{"Mac", {}, std::nullopt}, R"({"shelf":{"name":"Mac","items":[]}})"},
      {S::ShelfFile{"X", 2, 10, "a.txt"}, R"({"shelfFile":{"id":"X","transfer":2,"bytes":10,"name":"a.txt"}})"},
      {S::ShelfPeerPass{peerID, std::nullopt}, R"({"shelfPeerPass":{"id":"0123456789abcdef0123456789abcdef"}})"},
      {S::ShelfPeers{{ShelfPeer{peerID, "S", false}}},
       R"({"shelfPeers":{"_0":[{"id":"0123456789abcdef0123456789abcdef","name":"S","live":false}]}})"},
      {S::FitState{FitState{FitState::Mode::virtual_, 1296, 600, std::nullopt}},
       R"({"fitState":{"_0":{"mode":"virtual","width":1296,"height":600}}})"},
      {S::Curtain{true, std::nullopt}, R"({"curtain":{"on":true}})"},
      {S::Curtain{false, "notAllowed"}, R"({"curtain":{"on":false,"reason":"notAllowed"}})"},
      {S::ShelfWoke{"aa:bb:cc:dd:ee:ff", std::nullopt}, R"({"shelfWoke":{"mac":"aa:bb:cc:dd:ee:ff"}})"},
      {S::ShelfArmed{false}, R"({"shelfArmed":{"_0":false}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.message), Json::parse(c.json)) << c.json;
}

TEST(ServerMessage, ReadsWhatTheConventionAllows) {
  struct Case {
    const char* json;
    std::optional<ServerMessage> expected;
  } cases[] = {
      {R"({"pong":{"ts":1},"extra":{"x":1}})", S::Pong{1}},
      {R"({"curtain":{"on":true,"reason":null,"newKey":[1]}})", S::Curtain{true, std::nullopt}},
      {R"({"shelf":{"name":"Mac","items":[],"link":null}})", S::Shelf{"Mac", {}, std::nullopt}},
      {R"({"cursorShape":{"id":"a","png":"not base64!","width":1,"height":1,"hotX":0,"hotY":0}})",
       S::CursorShape{"a", "not base64!", 1, 1, 0, 0}},
      {R"({"shelfImage":{"id":"X","transfer":4294967295}})", S::ShelfImage{"X", 4294967295u}},
      {R"({"fitState":{"_0":{"mode":"mode","width":1,"height":2,"reason":"someNewWord"}}})",
       S::FitState{FitState{FitState::Mode::mode, 1, 2, "someNewWord"}}},
      {R"({"shelfImage":{"id":"X","transfer":4294967296}})", std::nullopt},
      {R"({"shelfImage":{"id":"X","transfer":-1}})", std::nullopt},
      {R"({"shelfFile":{"id":"X","transfer":1,"bytes":1.5,"name":"a"}})", std::nullopt},
      {R"({"shelfFile":{"id":"X","transfer":1,"bytes":9223372036854775808,"name":"a"}})", std::nullopt},
      {R"({"fitState":{"_0":{"mode":"Virtual","width":1,"height":1}}})", std::nullopt},
      {R"({"shelfPeers":{"_0":[{"id":"x","name":"S"}]}})", std::nullopt},
      {R"({"shelf":{"name":"Mac"}})", std::nullopt},
      {R"({"shelf":{"name":"Mac","items":null}})", std::nullopt},
      {R"({"screenLocked":{"_0":1}})", std::nullopt},
      {R"({"authFailed":null})", std::nullopt},
      {R"({"authFailed":[]})", std::nullopt},
      {R"({"hello":{"_0":{"displayWidth":1,"displayHeight":1,"accessibilityTrusted":true,"keyboard":"de"}}})",
       std::nullopt},
      {R"(["pong"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(S::decode(c.json), c.expected) << c.json;
}

TEST(ServerMessage, NeedsExactlyOneCaseKey) {
  for (const char* json : {R"({"authFailed":{},"replaced":{}})", "{}", R"({"ping":{"ts":1}})"}) {
    std::string error;
    EXPECT_FALSE(S::decode(json, &error)) << json;
    EXPECT_EQ(error, "Invalid number of keys found, expected one.") << json;
  }
}

TEST(ServerMessage, NonFiniteNumbersAreNotWritten) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(ServerMessage(S::Cursor{nan, 0}).encode());
  EXPECT_FALSE(ServerMessage(S::Pong{std::numeric_limits<double>::infinity()}).encode());
  auto host = fullHost();
  host.displays->back().width = nan;
  EXPECT_FALSE(ServerMessage(S::Hello{host}).encode());
}

}  // namespace server_message_test
}  // namespace tavrin
