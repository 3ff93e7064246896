#include "hostkit/host_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/clip_image.h"
#include "core/log.h"
#include "hostkit/display/display_watch.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/shelf/shelf_intake.h"
#include "hostkit/shelf/shelf_ledger.h"
#include "platform/fake/pasteboard.h"
#include "tests/support/host_kit_harness.h"
#include "tests/support/host_kit_inspector.h"
#include "tests/support/shelf_folder.h"

namespace qel {
namespace host_kit_test {

using tavrin::ClientMessage;
using Names = std::vector<std::string>;

struct HostKitFixture : ::testing::Test, tavrin::test::HostKitHarness {
  tavrin::LogCapture log;
  std::vector<std::string> links;
  std::vector<ServerStatus> statuses;
  int lockRequests = 0;

  HostKitFixture() {
    events->onStatus = [this](const ServerStatus& status) {
      EXPECT_TRUE(queues.main->isCurrent());
      statuses.push_back(status);
    };
    events->onLockRequested = [this] { ++lockRequests; };
    kit->start([this](const std::string& link) { links.push_back(link); });
    timeline->runDue();
  }
  void TearDown() override { stop(); }
};

TEST(HostKitShelf, TheKitMakesTheOneShelfHandsItToTheShelfServiceAndPrunesItEvery600Seconds) {
  // The harness's clock starts at this wall time; the item passes its age 300 s later.
  const double start = 1'800'000'000.0;
  tavrin::test::HostKitHarness harness([&](const platform::Paths& paths) {
    tavrin::test::seedShelf(paths.shelfFolder(), {tavrin::test::shelfItem(1, start - tavrin::ShelfItem::maxAge + 300)});
  });
  // The shelf service is handed the shelf the door opens onto. Counted without a
  // listing, which would prune before the timer does.
  const auto& shelf = tavrin::test::HostKitInspector::shelfService(*harness.kit)->setup().shelf.ledger;
  ASSERT_TRUE(shelf);
  EXPECT_EQ(harness.kit->shelfAccess()->rows(), shelf->items());
  EXPECT_EQ(shelf->folder(), harness.home.paths().shelfFolder());
  EXPECT_EQ(shelf->count(), 1u);
  tavrin::LogCapture log;
  harness.timeline->advance(599);
  EXPECT_EQ(shelf->count(), 1u);
  harness.timeline->advance(1);
  EXPECT_EQ(shelf->count(), 0u);
  EXPECT_TRUE(log.contains("shelf: items past their age dropped"));
}

TEST(HostKitListening, TheStartsOutcomeIsToldOnceAndAnAddressThatWasTakenIsTriedAgainUntilTheLinkComes) {
  using Told = std::vector<std::pair<std::vector<std::string>, bool>>;
  const std::string taken = "could not listen on 127.0.0.1: Address already in use";
  for (const bool free : {true, false}) {
    SCOPED_TRACE(free ? "a free port" : "a taken port");
    tavrin::test::HostKitHarness harness;
    if (!free) harness.environment->network->failListen("127.0.0.1", "Address already in use");
    Told told;
    harness.events->onListening = [&](const std::vector<std::string>& problems, bool starting) {
      told.emplace_back(problems, starting);
    };
    std::vector<std::string> links;
    harness.kit->start([&](const std::string& link) { links.push_back(link); });
    harness.timeline->runDue();
    if (free) {
      EXPECT_EQ(told, (Told{{{}, true}}));
      EXPECT_EQ(links.size(), 1u);
      continue;
    }
    EXPECT_EQ(told, (Told{{{taken}, true}}));
    EXPECT_TRUE(links.empty());
    // Tried again every 10 s; the same problem is not told again.
    tavrin::LogCapture log;
    harness.timeline->advance(20);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(log.count("could not listen"), 0u);
    harness.environment->network->failListen("127.0.0.1", std::nullopt);
    harness.timeline->advance(10);
    EXPECT_EQ(told, (Told{{{taken}, true}, {{}, false}}));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].rfind("corvane://127.0.0.1:", 0), 0u);
  }
}

TEST_F(HostKitFixture, StartAnnouncesTheLoopbackLinkWithTheStoredToken) {
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].rfind("corvane://127.0.0.1:", 0), 0u) << links[0];
  EXPECT_NE(links[0].find("t=" + token()), std::string::npos);
  EXPECT_FALSE(log.contains(token()));
}

TEST_F(HostKitFixture, ADeviceIsServedByTheSessionAndItsFeatures) {
  auto client = device();
  EXPECT_EQ(fresh(client), (Names{"hello", "screenLocked"}));
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ServerStatus::Connected>(statuses[0].value));
  const auto calls = screen->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "start 1920 30 8.00"), calls.end());

  // The curtain control: no curtain here, so a raise is refused.
  say(client, ClientMessage::Curtain{true, false});
  EXPECT_EQ(fresh(client), Names{"curtain"});
  // The relays: the lock and the input source reach the device.
  kit->setLocked(true);
  kit->setInputJapanese(true);
  timeline->runDue();
  EXPECT_EQ(fresh(client), (Names{"screenLocked", "inputJapanese"}));

  kit->pairing()->disconnectAll();
  timeline->runDue();
  EXPECT_TRUE(client->ended());
  EXPECT_EQ(statuses.back(), ServerStatus{ServerStatus::Waiting{}});
  EXPECT_TRUE(log.contains("disconnected: 127.0.0.1 (lost)"));
}

TEST_F(HostKitFixture, AShelfConnectionWithTheTokenIsServedTheOneShelf) {
  ASSERT_TRUE(kit->shelfAccess()->putText("on the shelf", "Studio", "mac"));
  auto client = environment->network->connect("127.0.0.1", "127.0.0.1");
  client->start(queues.server, {});
  timeline->runDue();
  say(client, ClientMessage::ShelfHello{token()});
  EXPECT_EQ(fresh(client), Names{"shelf"});
  say(client, ClientMessage::ShelfPutText{"from the phone", "Pixel"});
  EXPECT_EQ(fresh(client), Names{"shelf"});
  EXPECT_EQ(kit->shelfAccess()->rows().size(), 2u);
  EXPECT_TRUE(log.contains("shelf connected: 127.0.0.1 (1 open)"));
}

TEST(HostKitShelf, ATextWithThisMachinesTokenIsHeldAsAPairingLinkFromTheDesktopAndFromTheDevice) {
  auto pasteboard = std::make_shared<platform::fake::Pasteboard>();
  tavrin::test::HostKitHarness harness({}, {},
                                       [&](HostKit::Services& services) { services.desktop.pasteboard = pasteboard; });
  harness.kit->start({});
  harness.timeline->runDue();
  // On loopback the link is no tailnet link: only the token gives it away.
  const std::string link = "corvane://127.0.0.1:5290/#t=" + harness.token();

  pasteboard->copyText("my link: " + link);
  harness.timeline->advance(1);
  auto client = harness.environment->network->connect("127.0.0.1", "127.0.0.1");
  client->start(harness.queues.server, {});
  harness.timeline->runDue();
  harness.say(client, ClientMessage::ShelfHello{harness.token()});
  harness.say(client, ClientMessage::ShelfPutText{link, "Pixel"});
  harness.say(client, ClientMessage::ShelfPutText{"an ordinary text", "Pixel"});

  const auto items = harness.kit->shelfAccess()->rows();
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items) {
    if (item.preview == "an ordinary text") continue;
    EXPECT_TRUE(item.connection) << item.fromKind;
    EXPECT_TRUE(item.expires) << item.fromKind;
    EXPECT_TRUE(item.preview.empty()) << item.fromKind;
  }
  EXPECT_EQ(std::count_if(items.begin(), items.end(),
                          [](const auto& item) { return item.fromKind == ShelfIntake::thisMacKind; }),
            1);
  const auto index = tavrin::test::readText(harness.home.paths().shelfFolder() / ShelfFolder::indexName);
  EXPECT_EQ(index.find(harness.token()), std::string::npos);
  EXPECT_NE(index.find("an ordinary text"), std::string::npos);
  harness.stop();
}

// Every character as %XX, as some link makers write a fragment.
std::string percentEncoded(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%%%02X", c);
    encoded += piece;
  }
  return encoded;
}

// The token's other forms are kept from other hosts as the plain one is:
// texts are held as pairing links, files kept as secrets.
TEST(HostKitShelf, TheTokensOtherFormsAreKeptFromOtherHostsToo) {
  tavrin::test::HostKitHarness harness;
  harness.kit->start({});
  harness.timeline->runDue();
  const auto& shelf = tavrin::test::HostKitInspector::shelfService(*harness.kit)->setup().shelf.intake;
  ASSERT_TRUE(shelf);
  const auto token = harness.token();
  ASSERT_EQ(token.size(), 32u);
  auto another = token;
  another[16] = another[16] == 'A' ? 'B' : 'A';
  const struct {
    const char* what;
    std::string text;
    bool held;
  } texts[] = {
      {"plain in a sentence", "it is " + token + ", keep it", true},
      {"percent-encoded in a sentence", "open corvane://127.0.0.1:5290/#t=" + percentEncoded(token) + " tonight", true},
      {"percent-encoded twice", "see t%3D" + percentEncoded(percentEncoded(token)) + ".", true},
      {"split by spaces and a line", token.substr(0, 10) + " " + token.substr(10, 11) + "\n" + token.substr(21), true},
      {"split by dots and quotes", "\"" + token.substr(0, 8) + "\". \"" + token.substr(8) + "\"", true},
      {"another token", "it is " + another + ", keep it", false},
      {"half of it", "it is " + token.substr(0, 16), false},
      {"a percent sign before it", "100%" + token, true},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.what);
    const auto item = shelf->putText(c.text, "Pixel", "phone");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->connection.has_value(), c.held);
    if (c.held) {
      EXPECT_TRUE(item->preview.empty());
    }
  }

  // Files: in a text file, split, across the pieces the file is read in.
  const auto folder = harness.home.root() / "files";
  std::filesystem::create_directories(folder);
  const struct {
    const char* name;
    std::string bytes;
    bool secret;
  } files[] = {
      {"notes.txt", "the code:\n" + token.substr(0, 12) + "\n" + token.substr(12) + "\n", true},
      {"link.txt", "corvane://127.0.0.1:5290/#t=" + percentEncoded(token), true},
      {"long.log", std::string((1 << 20) - 20, 'x') + " " + token + " " + std::string(3 << 20, 'y'), true},
      {"other.txt", "the code: " + another, false},
  };
  tavrin::LogCapture log;
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    tavrin::test::writeText(folder / c.name, c.bytes);
    const auto item = shelf->putFile(folder / c.name, c.name, "Pixel", "phone", false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->secret.value_or(false), c.secret);
    EXPECT_EQ(item->name, std::optional<std::string>(c.name));
  }
  EXPECT_TRUE(log.contains("shelf: a file with this machine's token in it is kept from other hosts"));
  harness.stop();
}

TEST(HostKitDisplays, AMonitorThatGoesAwayGivesTheDeviceTheNewListAndAFreshStream) {
  tavrin::test::HostKitHarness harness;
  tavrin::LogCapture log;
  harness.environment->displays->add({1, {0, 0, 1440, 900}, true, 0});
  harness.environment->displays->add({2, {1440, 0, 1920, 1080}, false, 0});
  harness.kit->start({});
  harness.timeline->runDue();
  auto client = harness.device();
  harness.fresh(client);
  const size_t starts = harness.screen->calls().size();

  harness.environment->displays->remove(2);
  harness.timeline->advance(DisplayWatch::lookInterval + DisplayWatch::settleTime);
  EXPECT_TRUE(log.contains("displays changed: 1"));
  const auto fresh = harness.fresh(client);
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(fresh.front(), "hello");
  std::optional<tavrin::ServerMessage> hello;
  for (const auto& message : client->received()) {
    auto decoded = tavrin::ServerMessage::decode(std::string(message.data.begin(), message.data.end()));
    if (decoded && decoded->caseName() == "hello") hello = decoded;
  }
  ASSERT_TRUE(hello);
  const auto& displays = hello->as<tavrin::server_messages::Hello>()->info.displays;
  ASSERT_TRUE(displays);
  EXPECT_EQ(displays->size(), 1u);
  EXPECT_GT(harness.screen->calls().size(), starts);
  harness.stop();
}

TEST_F(HostKitFixture, AClipboardPictureArrivesWithTheNameOfTheDeviceThatSentIt) {
  std::vector<std::pair<size_t, std::string>> pictures;
  events->onClipboardPicture = [&](const std::vector<uint8_t>& data, tavrin::ClipImageFormat, const std::string& name) {
    pictures.emplace_back(data.size(), name);
  };
  auto client = device("Ada's phone");
  const std::vector<uint8_t> png(300, 0x42);
  for (const auto& piece : tavrin::ClipImage::chunks(png, tavrin::ClipImageFormat::png, 1))
    client->send(piece.encoded(), platform::WebSocketOpcode::binary);
  timeline->runDue();
  EXPECT_EQ(pictures, (std::vector<std::pair<size_t, std::string>>{{300, "Ada's phone"}}));
}

}  // namespace host_kit_test
}  // namespace qel
