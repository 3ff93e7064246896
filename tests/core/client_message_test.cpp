#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "core/client_message.h"

namespace tavrin {
namespace client_message_test {

using M = ClientMessage;

const StreamConfig config{1920, 8, 60};
const FitSize phone{390, 844, 3};

// One message of every case, with optionals both present and absent where a
// case has them.
std::vector<ClientMessage> everyCase() {
  return {
      M::Hello{ClientHello{.token = "tok", .config = config}},
      M::Hello{ClientHello{.token = "tok",
                           .config = config,
                           .layout = KeyboardLayoutKind::jis,
                           .display = ClientHello::allDisplays,
                           .name = "Phone \xE2\x9C\x93",
                           .cursorShapes = false,
                           .fit = phone}},
      M::Ack{4294967295u},
      M::Move{3.5, -1},
      M::MoveTo{0.25, 1},
      M::Button{true, false, Modifiers(255)},
      M::DragButton{true, Modifiers::command},
      M::Scroll{0, -4, std::nullopt},
      M::Scroll{1.5, 2, ScrollPhase::momentumChanged},
      M::Key{36, true, false, Modifiers::command},
      M::Text{"h\xC3\xA9llo \"quoted\"\n"},
      M::SetLayout{},
      M::SetLayout{KeyboardLayoutKind::us},
      M::Config{StreamConfig{100, 0.1, 240}},
      M::System{SystemAction::showDesktop},
      M::Refresh{},
      M::Ping{1718000000.123456},
      M::Clipboard{""},
      M::ClipboardSharing{true},
      M::ClipboardImages{false},
      M::Display{7},
      M::Audio{-5},
      M::TailnetPeers{},
      M::SoundPaused{true},
      M::ShelfHello{"pass"},
      M::ShelfFetch{"item"},
      M::ShelfPutText{"text", "Phone"},
      M::ShelfPutImage{1, "Phone", std::nullopt},
      M::ShelfPutImage{2, "Phone", true},
      M::ShelfRemove{"item"},
      M::ShelfPin{"item", true},
      M::ShelfThumb{"item"},
      M::ShelfCopy{"item"},
      M::ShelfPutFile{3, "Phone", "a.txt", 1073741824, false},
      M::ShelfSave{"item"},
      M::ShelfCancel{3},
      M::ShelfPeerAsk{"0123456789abcdef0123456789abcdef", "Desk"},
      M::ShelfPeerAdd{"0123456789abcdef0123456789abcdef", "Desk", "desk.local", 5290, "pass"},
      M::ShelfPeerRemove{"0123456789abcdef0123456789abcdef"},
      M::Curtain{true, false},
      M::ShelfWake{"a4:83:e7:0b:5c:21"},
      M::ShelfArmWake{},
      M::ShelfNotify{"ab12", "key", false, true, std::nullopt},
      M::ShelfNotify{"ab12", "key", true, false, "com.example.app"},
      M::Fit{},
      M::Fit{phone},
      M::Unlock{"secret"},
  };
}

TEST(ClientMessage, EveryCaseRoundTrips) {
  std::set<std::string_view> seen;
  for (const auto& message : everyCase()) {
    SCOPED_TRACE(message.caseName());
    seen.insert(message.caseName());
    const auto text = message.encode();
    ASSERT_TRUE(text);
    EXPECT_EQ(M::decode(*text), message) << *text;
  }
  EXPECT_EQ(seen.size(), 41u);
  EXPECT_EQ(std::variant_size_v<M::Case>, 41u);
}

TEST(ClientMessage, EncodingKeepsFieldOrderAndLeavesOutAbsentOptionals) {
  struct Case {
    ClientMessage message;
    const char* text;
  } cases[] = {
      {M::Key{36, true, false, Modifiers::command},
       R"({"key":{"code":36,"down":true,"isRepeat":false,"modifiers":8}})"},
      {M::Refresh{}, R"({"refresh":{}})"},
      {M::SetLayout{}, R"({"setLayout":{}})"},
      {M::SetLayout{KeyboardLayoutKind::jis}, R"({"setLayout":{"_0":"jis"}})"},
      {M::Scroll{0, -4, std::nullopt}, R"({"scroll":{"dx":0.0,"dy":-4.0}})"},
      {M::ShelfPutFile{3, "P", "n", 10, true},
       R"({"shelfPutFile":{"transfer":3,"from":"P","name":"n","bytes":10,"save":true}})"},
      {M::ShelfNotify{"t", "k", false, true, std::nullopt},
       R"({"shelfNotify":{"token":"t","key":"k","sandbox":false,"on":true}})"},
      {M::Hello{ClientHello{.token = "t", .config = config}},
       R"({"hello":{"_0":{"token":"t","config":{"maxEdge":1920,"bitrateMbps":8.0,"fps":60}}}})"},
      {M::Hello{ClientHello{.token = "t", .config = config, .display = 0, .fit = phone}},
       R"({"hello":{"_0":{"token":"t","config":{"maxEdge":1920,"bitrateMbps":8.0,"fps":60},"display":0,)"
       R"("fit":{"width":390.0,"height":844.0,"scale":3.0}}}})"},
      {M::Fit{}, R"({"fit":{}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message.encode(), c.text);
}

TEST(ClientMessage, NonFiniteDoublesFailEncoding) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const ClientMessage& message : std::initializer_list<ClientMessage>{
           M::Move{inf, 0}, M::Move{0, nan}, M::Ping{-inf}, M::Config{StreamConfig{1, nan, 1}},
           M::Fit{FitSize{nan, 1, 1}}, M::Hello{ClientHello{.token = "t", .config = StreamConfig{1, inf, 1}}}}) {
    EXPECT_FALSE(message.encode()) << message.caseName();
  }
}

TEST(ClientMessage, Decoding) {
  const std::string twoKeys = "Invalid number of keys found, expected one.";
  struct Case {
    const char* text;
    std::optional<ClientMessage> expected;
    std::string error = "";
  } cases[] = {
      {R"({"move":{"dx":3.5,"dy":-1}})", M::Move{3.5, -1}},
      {R"({"refresh":{}})", M::Refresh{}},
      {R"({"refresh":{"x":1}})", M::Refresh{}},
      {R"({"refresh":null})", std::nullopt},
      {R"({"refresh":true})", std::nullopt},
      {R"({"refresh":[]})", std::nullopt},
      {R"({"ping":{"ts":1},"extra":{}})", M::Ping{1}},
      {R"({"ping":{"ts":1},"refresh":{}})", std::nullopt, twoKeys},
      {R"({})", std::nullopt, twoKeys},
      {R"({"zoom":{}})", std::nullopt, twoKeys},
      {R"({"ack":{"seq":-1}})", std::nullopt},
      {R"({"ack":{"seq":4294967296}})", std::nullopt},
      {R"({"ack":{"seq":4294967295}})", M::Ack{4294967295u}},
      {R"({"ack":{"seq":1.5}})", std::nullopt},
      {R"({"ack":{}})", std::nullopt},
      {R"({"key":{"code":36,"down":1,"isRepeat":false,"modifiers":0}})", std::nullopt},
      {R"({"key":{"code":65536,"down":true,"isRepeat":false,"modifiers":0}})", std::nullopt},
      {R"({"key":{"code":65535,"down":true,"isRepeat":false,"modifiers":0}})", M::Key{65535, true, false, Modifiers()}},
      {R"({"button":{"right":false,"down":true,"modifiers":255}})", M::Button{false, true, Modifiers(255)}},
      {R"({"button":{"right":false,"down":true,"modifiers":256}})", std::nullopt},
      {R"({"scroll":{"dx":0,"dy":-4}})", M::Scroll{0, -4, std::nullopt}},
      {R"({"scroll":{"dx":0,"dy":-4,"phase":null}})", M::Scroll{0, -4, std::nullopt}},
      {R"({"scroll":{"dx":0,"dy":-4,"phase":"began"}})", M::Scroll{0, -4, ScrollPhase::began}},
      {R"({"scroll":{"dx":0,"dy":-4,"phase":"sideways"}})", std::nullopt},
      {R"({"fit":{}})", M::Fit{}},
      {R"({"fit":{"_0":null}})", M::Fit{}},
      {R"({"fit":{"_0":{"width":390,"height":844}}})", std::nullopt},
      {R"({"fit":{"_0":{"width":390,"height":844,"scale":3,"future":1}}})", M::Fit{phone}},
      {R"({"shelfPutImage":{"transfer":1,"from":"P"}})", M::ShelfPutImage{1, "P", std::nullopt}},
      {R"({"shelfPutFile":{"transfer":1,"from":"P","name":"n","bytes":5}})", std::nullopt},
      {R"({"shelfPutFile":{"transfer":1,"from":"P","name":"n","bytes":-5,"save":false}})",
       M::ShelfPutFile{1, "P", "n", -5, false}},
      {R"({"system":{"_0":"missioncontrol"}})", std::nullopt},
      {R"({"system":{"_0":"lock"}})", M::System{SystemAction::lock}},
      {R"({"setLayout":{}})", M::SetLayout{}},
      {R"({"setLayout":{"_0":"JIS"}})", std::nullopt},
      {R"({"text":{"_0":"a"},"more":[1,2,{"x":null}]})", M::Text{"a"}},
      {R"({"text":{}})", std::nullopt},
      {R"({"text":{"_0":5}})", std::nullopt},
      {R"({"display":{"_0":4294967295}})", M::Display{ClientHello::allDisplays}},
      {R"({"audio":{"kbps":-9223372036854775808}})", M::Audio{std::numeric_limits<int64_t>::min()}},
      {R"({"audio":{"kbps":9223372036854775808}})", std::nullopt},
      {R"({"shelfPeerAdd":{"id":"i","name":"n","host":"h","port":65536,"pass":"p"}})", std::nullopt},
      {R"({"hello":{"_0":{"token":"t","config":{"maxEdge":1,"bitrateMbps":2,"fps":3},"junk":1},"x":2}})",
       M::Hello{ClientHello{.token = "t", .config = StreamConfig{1, 2, 3}}}},
      {R"({"hello":{"_0":{"token":"t","config":{"maxEdge":1,"bitrateMbps":2}}}})", std::nullopt},
      {R"({"hello":{"_0":{"token":"t","config":{"maxEdge":1,"bitrateMbps":2,"fps":3},"layout":"de"}}})", std::nullopt},
      {R"({"hello":{"_0":{"token":"t","config":{"maxEdge":1,"bitrateMbps":2,"fps":3},"cursorShapes":0}}})",
       std::nullopt},
      {R"({"hello":{"_0":{"token":"t","config":{"maxEdge":1,"bitrateMbps":2,"fps":3},"display":-1}}})", std::nullopt},
      {R"({"hello":{"token":"t","config":{"maxEdge":1,"bitrateMbps":2,"fps":3}}})", std::nullopt},
      {R"([{"refresh":{}}])", std::nullopt},
      {R"("refresh")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto message = M::decode(c.text, &error);
    EXPECT_EQ(message, c.expected);
    if (c.expected) {
      EXPECT_EQ(error, "");
    } else if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(ClientMessage, ExamplesCompareByValue) {
  // The library spells whole doubles as "-1.0" where the examples write "-1";
  // both sides are compared as parsed JSON.
  const auto written = M{M::Move{3.5, -1}}.encode();
  ASSERT_TRUE(written);
  EXPECT_EQ(*wire::parse(*written), *wire::parse(R"({"move":{"dx":3.5,"dy":-1}})"));
}

TEST(ClientMessage, MalformedTextNeverDecodes) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += R"({"text":)";
  for (const std::string& text :
       {deep, std::string("{\"text\":{\"_0\":\"\xFF\"}}"), std::string(65536, 'x'),
        std::string(R"({"ping":{"ts":1e999}})"), std::string(R"({"ping":{"ts":)") + std::string(400, '9') + "}}",
        std::string("\0", 1)}) {
    std::string error;
    EXPECT_FALSE(M::decode(text, &error)) << text.substr(0, 40);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace client_message_test
}  // namespace tavrin
