// The doors the application's windows use, over a whole kit on stand-ins.
#include "hostkit/kit_doors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/client_message.h"
#include "core/shelf_item.h"
#include "hostkit/host_kit.h"
#include "platform/event_poster.h"
#include "platform/fake/capture_backend.h"
#include "tests/support/host_kit_harness.h"
#include "tests/support/shelf_folder.h"

namespace qel {
namespace kit_doors_test {

TEST(KitDoors, TheStatusDoorAnswersWhatTheMachineOffersAndNothingOnceTheKitIsGone) {
  std::shared_ptr<api::HostStatus> status;
  {
    tavrin::test::HostKitHarness harness;
    status = harness.kit->hostStatus();
    EXPECT_EQ(status->tailscaleAddress(), std::nullopt);
    harness.environment->fakeInterfaces()->set(std::vector<platform::InterfaceAddress>{
        {"tailscale0", platform::InterfaceAddress::Family::ipv4, "100.64.0.9", true}});
    EXPECT_EQ(status->tailscaleAddress(), "100.64.0.9");
    EXPECT_TRUE(status->preflightScreenCapture());
    harness.environment->capture->setPermitted(false);
    EXPECT_FALSE(status->preflightScreenCapture());
    EXPECT_TRUE(status->canPostInput());
    // Without a device the commands change nothing.
    status->revertFit();
    status->returnSound();
    status->giveSoundBack();
    harness.timeline->runDue();
  }
  EXPECT_EQ(status->tailscaleAddress(), std::nullopt);
  EXPECT_FALSE(status->canPostInput());
  status->returnSound();
  // Where there is no display server, input is posted nowhere.
  EXPECT_FALSE(platform::DiscardingEventPoster().reachesSession());
}

TEST(KitDoors, TheShelfDoorReadsAndPrunesTheOneShelf) {
  tavrin::test::HostKitHarness harness;
  auto shelf = harness.kit->shelfAccess();
  EXPECT_TRUE(shelf->rows().empty());
  ASSERT_TRUE(shelf->putText("hello", "iPad", "phone"));
  harness.timeline->runDue();
  const auto rows = shelf->rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].from, "iPad");
  EXPECT_EQ(shelf->thumbnail(rows[0].id), std::nullopt);  // a text has none
  EXPECT_FALSE(shelf->pruneNow());
}

using tavrin::ClientMessage;
using Names = std::vector<std::string>;

TEST(KitDoors, TheShelfDoorPutsPinsSavesAndRemovesOnTheKitsShelf) {
  tavrin::test::HostKitHarness harness;
  auto shelf = harness.kit->shelfAccess();
  ASSERT_TRUE(shelf);
  EXPECT_EQ(harness.kit->shelfAccess(), shelf);

  const auto text = shelf->putText("a note", "Studio", "mac");
  ASSERT_TRUE(text);
  EXPECT_EQ(shelf->text(text->id), "a note");
  EXPECT_TRUE(shelf->pin(text->id, true));

  const auto source = harness.home.root() / "source.txt";
  tavrin::test::writeText(source, "file body");
  const auto file = shelf->putFile(source, "report.txt", "Studio", "mac", false);
  ASSERT_TRUE(file);
  ASSERT_EQ(shelf->rows().size(), 2u);
  EXPECT_TRUE(shelf->rows()[1].pinned);
  ASSERT_TRUE(shelf->file(file->id));

  // Saving sends a file to the save folder; a text has no file to save.
  const auto downloads = harness.home.paths().downloads;
  std::filesystem::create_directories(downloads);
  const auto saved = shelf->saveToFolder(file->id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->parent_path(), downloads);
  EXPECT_EQ(tavrin::test::readText(*saved), "file body");
  EXPECT_FALSE(shelf->saveToFolder(text->id));
  const auto dragged = shelf->dragOutCopy(file->id);
  ASSERT_TRUE(dragged);
  EXPECT_EQ(tavrin::test::readText(*dragged), "file body");

  // The choices the kit is given are the ones the door reports.
  EXPECT_EQ(shelf->choices(), (api::ShelfAccess::Choices{true, std::nullopt, false}));
  harness.kit->setShelfChoices(false, downloads, true);
  EXPECT_EQ(shelf->choices(), (api::ShelfAccess::Choices{false, downloads, true}));

  EXPECT_TRUE(shelf->remove(text->id));
  EXPECT_FALSE(shelf->remove(text->id));
  EXPECT_EQ(shelf->rows().size(), 1u);
}

TEST(KitDoors, TheShelfDoorCountsClearsTakesTheChoicesAndKeepsConnectionsInMemory) {
  tavrin::test::HostKitHarness harness;
  auto shelf = harness.kit->shelfAccess();
  const std::string mac = api::ShelfAccess::thisMacKind;
  const auto pinned = shelf->putText("kept", "Studio", mac);
  ASSERT_TRUE(pinned);
  ASSERT_TRUE(shelf->pin(pinned->id, true));
  ASSERT_TRUE(shelf->putText("one", "Studio", mac));
  ASSERT_TRUE(shelf->putText("two", "Studio", mac));
  ASSERT_TRUE(shelf->putText("from the phone", "iPad", "phone"));
  EXPECT_EQ(shelf->unpinnedCount(mac), 2u);
  EXPECT_EQ(shelf->unpinnedCount(std::nullopt), 3u);
  EXPECT_EQ(shelf->pinnedCount(), 1u);
  EXPECT_EQ(shelf->clearUnpinned(mac), 2u);
  EXPECT_EQ(shelf->rows().size(), 2u);

  // A connection link lives in memory for its lifetime and never in the index.
  const std::string link = "corvane://100.64.0.1:5290/#t=" + std::string(32, 'A');
  const auto held = shelf->putConnection(link, "Studio", "Studio", mac, 120);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->expires);
  EXPECT_EQ(shelf->text(held->id), link);
  const auto index = tavrin::test::readText(harness.home.paths().shelfFolder() / "index.json");
  EXPECT_EQ(index.find("AAAAAAAA"), std::string::npos);
  harness.timeline->advance(121);
  for (const auto& row : shelf->rows()) EXPECT_NE(row.id, held->id);

  // The three choices, each on its own; a missing folder is still taken.
  const auto gone = harness.home.root() / "no such folder";
  shelf->setKeepsThisMacsCopies(false);
  shelf->setChosenFolder(gone);
  shelf->setAsksEachTime(true);
  EXPECT_EQ(shelf->choices(), (api::ShelfAccess::Choices{false, gone, true}));
  shelf->setChosenFolder(std::nullopt);
  EXPECT_EQ(shelf->choices().saveFolder, std::nullopt);
  EXPECT_EQ(shelf->downloadsFolder(), harness.home.paths().downloads);
}

// The harness's port is 0: the links carry the port the listeners took,
// which every address shares, and none before there is one.
TEST(KitDoors, ThePairingDoorGivesThePortInUseAndFollowsTheLocalFlag) {
  tavrin::test::HostKitHarness harness;
  auto pairing = harness.kit->pairing();
  EXPECT_EQ(pairing->shareString("100.64.0.7"), std::nullopt);
  std::string announced;
  harness.kit->start([&](const std::string& link) { announced = link; });
  harness.timeline->runDue();
  const auto loopback = harness.environment->network->listener("127.0.0.1");
  ASSERT_NE(loopback, nullptr);
  const auto port = std::to_string(loopback->port());
  ASSERT_NE(port, "0");
  EXPECT_TRUE(announced.starts_with("corvane://127.0.0.1:" + port + "/#")) << announced;
  const auto plain = pairing->shareString("100.64.0.7");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "corvane://100.64.0.7:" + port + "/#t=" + harness.token());
  const auto named = pairing->connectionLink("100.64.0.7");
  ASSERT_TRUE(named);
  EXPECT_NE(*named, *plain);
  EXPECT_NE(named->find("n="), std::string::npos);

  // A Tailscale address found later is listened on at the same port.
  harness.environment->fakeInterfaces()->set(std::vector<platform::InterfaceAddress>{
      {"tailscale0", platform::InterfaceAddress::Family::ipv4, "100.64.0.9", true}});
  harness.timeline->advance(11);
  const auto tailnet = harness.environment->network->listener("100.64.0.9");
  ASSERT_NE(tailnet, nullptr);
  EXPECT_EQ(std::to_string(tailnet->port()), port);

  // The harness allows local devices; the door turns that off and on again.
  EXPECT_TRUE(pairing->localAllowed());
  pairing->setLocalAllowed(false);
  harness.timeline->runDue();
  EXPECT_FALSE(pairing->localAllowed());
  // The Tailscale listener keeps the port the links carry.
  EXPECT_EQ(pairing->shareString("100.64.0.9"), "corvane://100.64.0.9:" + port + "/#t=" + harness.token());
  harness.kit->setLocalAllowed(true);
  EXPECT_TRUE(pairing->localAllowed());
  harness.stop();
}

TEST(KitDoors, TheStatusDoorNamesTheMachineAndProbesTheNetworkOffTheMainQueue) {
  tavrin::test::HostKitHarness harness;
  auto status = harness.kit->hostStatus();
  EXPECT_EQ(status->machineName(), "fakehost");
  harness.environment->names->set("Studio", "fakehost");
  EXPECT_EQ(status->machineName(), "Studio");

  std::vector<std::optional<tavrin::WakeRefusal>> answers;
  auto ask = [&] {
    status->probeLocalNetwork([&](std::optional<tavrin::WakeRefusal> refusal) {
      EXPECT_TRUE(harness.queues.main->isCurrent());
      answers.push_back(refusal);
    });
  };
  ask();  // no interface at all
  harness.timeline->runDue();
  harness.environment->fakeInterfaces()->set(std::vector<platform::InterfaceAddress>{
      {"eth0", platform::InterfaceAddress::Family::ipv4, "192.168.1.20", true, "255.255.255.0", true, false, 2},
      {"eth0", platform::InterfaceAddress::Family::hardware, "02:00:00:00:00:01", true, "", true, false, 2}});
  ask();
  harness.timeline->runDue();
  harness.environment->udp->setFailRule([](const platform::fake::UdpSender::Datagram&) { return EACCES; });
  ask();
  EXPECT_EQ(answers.size(), 2u);  // the answer waits for the queues
  harness.timeline->runDue();
  EXPECT_EQ(answers, (std::vector<std::optional<tavrin::WakeRefusal>>{tavrin::WakeRefusal::noNetwork, std::nullopt,
                                                                      tavrin::WakeRefusal::denied}));
}

TEST(KitDoors, ANewTokenGoesIntoTheLinkAndShutsTheOldOneOut) {
  tavrin::test::HostKitHarness harness;
  harness.kit->start({});
  harness.timeline->runDue();
  auto pairing = harness.kit->pairing();
  const auto old = harness.token();
  ASSERT_FALSE(old.empty());
  const auto before = pairing->connectionLink("127.0.0.1");
  ASSERT_TRUE(before);
  EXPECT_NE(before->find("t=" + old), std::string::npos);

  ASSERT_TRUE(pairing->newToken());
  const auto fresh = harness.token();
  EXPECT_NE(fresh, old);
  const auto after = pairing->connectionLink("127.0.0.1");
  ASSERT_TRUE(after);
  EXPECT_NE(after->find("t=" + fresh), std::string::npos);
  EXPECT_EQ(after->find(old), std::string::npos);

  auto stale = harness.environment->network->connect("127.0.0.1", "127.0.0.1");
  stale->start(harness.queues.server, {});
  harness.timeline->runDue();
  tavrin::ClientHello hello;
  hello.token = old;
  hello.config = {1920, 8, 30};
  harness.say(stale, ClientMessage::Hello{hello});
  harness.timeline->advance(1.1);
  EXPECT_EQ(harness.fresh(stale), Names{"authFailed"});

  auto device = harness.device();
  const auto names = harness.fresh(device);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "hello");
  harness.stop();
}

}  // namespace kit_doors_test
}  // namespace qel
