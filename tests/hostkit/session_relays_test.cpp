#include "hostkit/session/session_relays.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/log.h"
#include "hostkit/session/curtain_control.h"
#include "tests/support/session_harness.h"

namespace qel {
namespace session_relays_test {

using tavrin::ClientMessage;
using tavrin::ServerMessage;
using Texts = std::vector<std::string>;

// The session's stream as the sound steps it was asked for.
struct RecordingStream final : SessionStream {
  RecordingStream(std::shared_ptr<ScreenStreaming> screen, Texts& steps)
      : SessionStream(std::move(screen)), steps(steps) {}
  void applyAudio(const std::shared_ptr<Peer>&) override {
    steps.push_back("applyAudio " + std::to_string(state().audioKbps));
  }
  void reportSound() override { steps.push_back("reportSound"); }
  Texts& steps;
};

struct RelaysFixture : ::testing::Test, tavrin::test::SessionHarness {
  tavrin::LogCapture log;
  std::shared_ptr<SessionRelays> relays = SessionRelays::make(session);
  std::shared_ptr<CurtainControl> control = CurtainControl::make(session, {curtain, [] { return true; }});
  std::vector<bool> paused;  // onSoundPaused, on the main queue
  Texts steps;
  std::shared_ptr<RecordingStream> stream = std::make_shared<RecordingStream>(screen, steps);

  RelaysFixture() {
    events->onSoundPaused = [this](bool value) {
      EXPECT_TRUE(main->isCurrent());
      paused.push_back(value);
    };
    session->use(stream);
  }
  void TearDown() override { stop(); }
  // Runs what the public calls posted.
  void settle() { timeline->runDue(); }
};

TEST_F(RelaysFixture, LockChangesAreSentOnceSuspendTheCurtainAndRestartOnUnlock) {
  auto client = device();
  say(client, ClientMessage::Curtain{true, false});
  fresh(client);
  curtain->calls.clear();
  onServer([&] { session->stream().hold(tavrin::StreamConfig{1280, 6, 30}); });
  screen->clear();

  relays->setLocked(true);
  relays->setLocked(true);
  settle();
  EXPECT_EQ(fresh(client), Texts{text(ServerMessage::ScreenLocked{true})});
  EXPECT_EQ(curtain->calls, Texts{"suspend"});
  EXPECT_EQ(screen->calls(), Texts{});  // locking keeps the stream

  relays->setLocked(false);
  settle();
  EXPECT_EQ(fresh(client), Texts{text(ServerMessage::ScreenLocked{false})});
  EXPECT_EQ(curtain->calls, (Texts{"suspend", "resume"}));
  EXPECT_EQ(screen->calls(), (Texts{"stop", "start 1280 30 6.00"}));
}

TEST_F(RelaysFixture, LockChangesWithoutADeviceOrCurtainOnlyStoreTheValue) {
  relays->setLocked(true);
  relays->setLocked(false);
  settle();
  EXPECT_FALSE(session->locked());
  EXPECT_EQ(curtain->calls, Texts{});
  EXPECT_EQ(screen->calls(), Texts{});
  relays->setLocked(true);
  settle();
  // The next device hears the stored value at activation.
  auto client = device();
  ASSERT_EQ(client->received().size(), 2u);
  const auto& second = client->received()[1].data;
  EXPECT_EQ(std::string(second.begin(), second.end()), text(ServerMessage::ScreenLocked{true}));
}

TEST_F(RelaysFixture, InputSourceIsSentOnChangeOnly) {
  auto client = device();
  relays->setInputJapanese(false);  // nothing stored yet: sent
  relays->setInputJapanese(false);
  relays->setInputJapanese(true);
  settle();
  EXPECT_EQ(fresh(client),
            (Texts{text(ServerMessage::InputJapanese{false}), text(ServerMessage::InputJapanese{true})}));
  EXPECT_EQ(relays->inputJapanese(), std::optional<bool>(true));
}

TEST_F(RelaysFixture, ReturningAndGivingBackTheSound) {
  auto client = device();
  steps.clear();
  // Nothing to take back or give back yet.
  relays->returnSoundToMac();
  relays->giveSoundBack();
  settle();
  EXPECT_EQ(fresh(client), Texts{});
  EXPECT_EQ(steps, Texts{});

  say(client, ClientMessage::Audio{128});
  steps.clear();
  relays->returnSoundToMac();
  settle();
  EXPECT_TRUE(log.contains("sound returned to this computer"));
  EXPECT_EQ(session->stream().state().audioKbps, 0);
  EXPECT_EQ(steps, (Texts{"applyAudio 0", "reportSound"}));
  EXPECT_EQ(paused, std::vector<bool>{true});
  EXPECT_EQ(fresh(client), Texts{text(ServerMessage::SoundPaused{true})});

  relays->giveSoundBack();
  settle();
  EXPECT_TRUE(log.contains("sound given back to the phone"));
  EXPECT_EQ(fresh(client), Texts{text(ServerMessage::SoundPaused{false})});
  EXPECT_TRUE(relays->soundPaused());  // until the device says so
  say(client, ClientMessage::SoundPaused{false});
  EXPECT_FALSE(relays->soundPaused());
  EXPECT_EQ(paused, (std::vector<bool>{true, false}));
}

TEST_F(RelaysFixture, SoundPausedFollowsTheDeviceAndResetsWithTheSession) {
  auto client = device();
  say(client, ClientMessage::SoundPaused{true});
  say(client, ClientMessage::SoundPaused{true});
  EXPECT_EQ(paused, std::vector<bool>{true});
  client->breakConnection();
  timeline->runDue();
  EXPECT_FALSE(relays->soundPaused());
  EXPECT_EQ(paused, (std::vector<bool>{true, false}));
}

TEST_F(RelaysFixture, LockNowOnALockedMacOnlyLogs) {
  onServer([&] {
    session->setLocked(true);
    session->lockNow("the phone disconnected");
  });
  EXPECT_TRUE(log.contains("lock: the phone disconnected; this computer is locked already"));
  EXPECT_EQ(locks, 0);
  onServer([&] {
    session->setLocked(false);
    session->lockNow("the phone disconnected");
  });
  EXPECT_EQ(log.count("lock: the phone disconnected"), 2u);
  EXPECT_EQ(locks, 1);
  EXPECT_FALSE(session->locked());  // the application reports the lock itself
}

TEST_F(RelaysFixture, PublicCallsFromAnotherThreadRunOnTheServerQueueInOrder) {
  auto client = device();
  std::thread caller([this] {
    relays->setInputJapanese(true);
    relays->setLocked(true);
  });
  caller.join();
  EXPECT_EQ(fresh(client), Texts{});  // nothing before the server queue runs
  settle();
  EXPECT_EQ(fresh(client), (Texts{text(ServerMessage::InputJapanese{true}), text(ServerMessage::ScreenLocked{true})}));
}

}  // namespace session_relays_test
}  // namespace qel
