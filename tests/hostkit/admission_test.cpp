// What a new connection's first message makes of it, and where each kind
// goes on the session harness's server.
#include "hostkit/session/admission.h"

#include <gtest/gtest.h>

#include "core/client_message.h"
#include "core/log.h"
#include "tests/support/session_harness.h"

namespace qel {
namespace admission_test {

using tavrin::ClientMessage;
using Verdict = Admission::Verdict;

const std::string token = "abcdefghijklmnopqrstuvwxyz012345";
const std::string pass = "PASSpassPASSpassPASSpassPASSpa-_";
const std::string otherID = "0123456789abcdef0123456789abcdef";

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::vector<uint8_t> bytes(const ClientMessage& message) { return bytes(*message.encode()); }

tavrin::ClientHello helloWith(const std::string& offered) {
  tavrin::ClientHello hello;
  hello.token = offered;
  hello.config = {1920, 8, 30};
  return hello;
}

std::string kind(const Verdict& verdict) {
  constexpr const char* names[] = {"refused", "device", "device shelf", "other host"};
  return names[verdict.index()];
}

TEST(AdmissionDecision, EachFirstMessageMakesOneKindOfConnection) {
  const Admission::PassHolder knownPass = [](const std::string& offered) -> std::optional<std::string> {
    if (offered == pass) return otherID;
    return std::nullopt;
  };
  // A holder that would take anything: the form of a pass is checked first.
  const Admission::PassHolder anyPass = [](const std::string&) { return std::optional<std::string>(otherID); };
  struct Case {
    const char* what;
    std::vector<uint8_t> first;
    std::optional<std::string> token;
    Admission::PassHolder passes;
    std::string kind;
  };
  const Case cases[] = {
      {"hello with the token", bytes(ClientMessage::Hello{helloWith(token)}), token, knownPass, "device"},
      {"hello with another token", bytes(ClientMessage::Hello{helloWith(token + "x")}), token, knownPass, "refused"},
      {"hello while the token cannot be read", bytes(ClientMessage::Hello{helloWith("")}), std::nullopt, knownPass,
       "refused"},
      // A pass opens a shelf and nothing else.
      {"hello with a pass", bytes(ClientMessage::Hello{helloWith(pass)}), token, knownPass, "refused"},
      {"shelf hello with the token", bytes(ClientMessage::ShelfHello{token}), token, knownPass, "device shelf"},
      {"shelf hello with a known pass", bytes(ClientMessage::ShelfHello{pass}), token, knownPass, "other host"},
      {"shelf hello with a known pass, token unreadable", bytes(ClientMessage::ShelfHello{pass}), std::nullopt,
       knownPass, "other host"},
      {"shelf hello with an unknown pass", bytes(ClientMessage::ShelfHello{"Q" + pass.substr(1)}), token, knownPass,
       "refused"},
      {"shelf hello with a pass, no passes kept", bytes(ClientMessage::ShelfHello{pass}), token, {}, "refused"},
      {"shelf hello with no pass form", bytes(ClientMessage::ShelfHello{"short"}), token, anyPass, "refused"},
      {"shelf hello with nothing, token unreadable", bytes(ClientMessage::ShelfHello{""}), std::nullopt, anyPass,
       "refused"},
      {"another message first", bytes(ClientMessage::Ping{1}), token, knownPass, "refused"},
      {"not JSON", bytes("{\"type\":\"hello\""), token, knownPass, "refused"},
      {"nothing", {}, token, knownPass, "refused"},
  };
  for (const auto& c : cases) {
    const auto verdict = Admission::decide(c.first, c.token, c.passes);
    EXPECT_EQ(kind(verdict), c.kind) << c.what;
    if (const auto* device = std::get_if<Admission::Device>(&verdict)) {
      EXPECT_EQ(device->hello, helloWith(token)) << c.what;
    }
    if (const auto* host = std::get_if<Admission::OtherHost>(&verdict)) {
      EXPECT_EQ(*host, (Admission::OtherHost{otherID, pass})) << c.what;
    }
  }
}

// The harness's admission lets devices in; here the shelf kinds go to a
// recording taker, and without a taker they are refused like a wrong token.
struct AdmissionFixture : ::testing::Test, tavrin::test::SessionHarness {
  std::vector<std::string> shelves;
  tavrin::LogCapture log;

  Client connect(const std::string& from) {
    auto client = network->connect("100.64.0.1", from);
    client->start(queue, {});
    timeline->runDue();
    return client;
  }
};

TEST_F(AdmissionFixture, EachKindReachesItsTakerAndAKindWithoutOneIsRefused) {
  auto shelfWithToken = connect("100.64.0.3");
  say(shelfWithToken, ClientMessage::ShelfHello{token});
  advance(2);
  EXPECT_EQ(fresh(shelfWithToken), std::vector<std::string>{text(tavrin::server_messages::AuthFailed{})});
  EXPECT_TRUE(log.contains("auth failed from 100.64.0.3"));

  admitShelves(nullptr, [this](const std::shared_ptr<Peer>& peer, const std::optional<Admission::OtherHost>& host) {
    shelves.push_back(peer->host() + (host ? " " + host->id : " device"));
  });
  auto shelf = connect("100.64.0.4");
  say(shelf, ClientMessage::ShelfHello{token});
  auto device = this->device();
  EXPECT_EQ(shelves, std::vector<std::string>{"100.64.0.4 device"});
  EXPECT_TRUE(server->active());
  // With no passes kept, a pass is a failed attempt.
  auto stranger = connect("100.64.0.5");
  say(stranger, ClientMessage::ShelfHello{pass});
  advance(2);
  EXPECT_EQ(fresh(stranger), std::vector<std::string>{text(tavrin::server_messages::AuthFailed{})});
  EXPECT_TRUE(stranger->ended());
  EXPECT_EQ(shelves.size(), 1u);
}

TEST_F(AdmissionFixture, WrongTokensWaitLongerFromTheSameAddressWhileTheTokenGetsInAtOnce) {
  const std::string failed = text(tavrin::server_messages::AuthFailed{});
  // The seconds after which one wrong token from `from` hears so.
  auto answeredAfter = [&](const std::string& from) -> double {
    auto guesser = connect(from);
    say(guesser, ClientMessage::Hello{helloWith(std::string(token) + "x")});
    // Tenths of a second at a time: within a tenth, whatever the rounding.
    for (int tenths = 1; tenths <= 200; ++tenths) {
      advance(0.1);
      if (fresh(guesser) == std::vector<std::string>{failed}) return tenths / 10.0;
    }
    return -1;
  };
  // Doubling from a second, up to eight: the answer still comes before the
  // hello time-out closes the connection.
  for (double expected : {1.0, 2.0, 4.0, 8.0, 8.0}) EXPECT_NEAR(answeredAfter("100.64.0.3"), expected, 0.11);
  // The guesser's address does not hold back the device behind it.
  auto device = connect("100.64.0.3");
  say(device, ClientMessage::Hello{helloWith(token)});
  EXPECT_TRUE(server->active());
  // Another address pays nothing for it, and a quiet minute is forgiven.
  EXPECT_NEAR(answeredAfter("100.64.0.5"), 1.0, 0.11);
  advance(Admission::Setup{}.failureMemory + 1);
  EXPECT_NEAR(answeredAfter("100.64.0.3"), 1.0, 0.11);
  EXPECT_FALSE(log.contains("no hello from"));
}

}  // namespace admission_test
}  // namespace qel
