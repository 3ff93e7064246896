#include "client/audio_player.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/aac_decoder.h"
#include "platform/fake/sound_output.h"

namespace tavrin::client {
namespace audio_player_test {

using platform::fake::AacDecoderFactory;
using Calls = std::vector<std::string>;

// A player on virtual time and a virtual output whose clock the test moves.
struct Player : ::testing::Test {
  std::shared_ptr<ManualTimeline> timeline = ManualTimeline::make();
  std::shared_ptr<ManualQueue> main = ManualQueue::make("main", timeline);
  std::shared_ptr<ManualQueue> queue = ManualQueue::make("tavrin.audio.play", timeline);
  std::shared_ptr<AacDecoderFactory> decoders = std::make_shared<AacDecoderFactory>();
  std::shared_ptr<platform::fake::SoundOutput> output = std::make_shared<platform::fake::SoundOutput>();
  std::shared_ptr<AudioPlayer> player =
      AudioPlayer::make({queue, main, std::make_shared<ManualClock>(timeline), decoders, output});
  // What onPlayingChanged said, and whether each call came on the main queue.
  std::vector<bool> heard;
  bool allOnMain = true;

  void SetUp() override {
    player->onPlayingChanged = [this](bool playing) {
      heard.push_back(playing);
      allOnMain = allOnMain && main->isCurrent();
    };
  }

  static Bytes frame(float level, size_t units = 1, Bytes cookie = {}) {
    AudioPacket packet{1, std::move(cookie), {}};
    for (size_t i = 0; i < units; ++i) packet.units.push_back(AacDecoderFactory::unit(level));
    return packet.encoded().value();
  }
  void send(const Bytes& bytes) {
    player->receive(bytes);
    timeline->runDue();
  }
  // Enabled, with the output started and rendered once, so the next packet plays.
  void startPlaying() {
    player->setEnabled(true);
    send(frame(0.5f));
    output->render(480);
  }
  std::vector<platform::fake::SoundOutput::Scheduled> scheduled() const { return output->scheduled(); }
  int stat(int AudioPlayer::*field) {
    std::lock_guard lock(player->statsLock);
    return (*player).*field;
  }
};

TEST_F(Player, GapsAreCountedForEveryFrameButPlayedOnlyWhenEnabled) {
  send({0xff});  // not even a packet: still an arrival
  EXPECT_EQ(stat(&AudioPlayer::maxGapMs), 0);
  timeline->advance(0.0207);
  send(frame(0.5f));
  timeline->advance(0.005);
  send(frame(0.5f));
  EXPECT_EQ(stat(&AudioPlayer::maxGapMs), 20);
  // Disabled: nothing was decoded or played.
  EXPECT_TRUE(decoders->made().empty());
  EXPECT_TRUE(output->calls().empty());

  // The session's reading takes the figure and starts it over.
  {
    std::lock_guard lock(player->statsLock);
    player->maxGapMs = 0;
  }
  timeline->advance(0.0105);
  send(frame(0.5f));
  EXPECT_EQ(stat(&AudioPlayer::maxGapMs), 10);
}

TEST_F(Player, TheFirstBufferPlaysACushionAheadAndTheNextFollowsOn) {
  startPlaying();
  EXPECT_EQ(output->calls(), (Calls{"stop playing", "start", "play"}));
  EXPECT_TRUE(scheduled().empty());  // no position yet: dropped
  send(frame(0.5f));
  ASSERT_EQ(scheduled().size(), 1u);
  EXPECT_EQ(scheduled()[0].at, 480 + 4800);
  EXPECT_EQ(scheduled()[0].frames, 1024u);
  EXPECT_EQ(stat(&AudioPlayer::delayMs), 121);
  EXPECT_EQ(stat(&AudioPlayer::dropouts), 0);

  output->render(1024);
  send(frame(0.5f, 3));
  ASSERT_EQ(scheduled().size(), 2u);
  EXPECT_EQ(scheduled()[1].at, 480 + 4800 + 1024);
  EXPECT_EQ(scheduled()[1].frames, 3072u);
  // Running dry counts a dropout.
  output->render(10000);
  send(frame(0.5f));
  EXPECT_EQ(stat(&AudioPlayer::dropouts), 1);
  EXPECT_EQ(scheduled().back().at, 480 + 1024 + 10000 + 7680);
}

TEST_F(Player, SoundIsHeardFromTheThresholdAndSilenceReportedAfterTheHold) {
  startPlaying();  // a loud packet, but dropped for want of a position: not heard
  send(frame(0.0005f));
  timeline->runDue();
  EXPECT_TRUE(heard.empty());
  send(frame(0.001f));
  EXPECT_EQ(heard, (std::vector<bool>{true}));
  const double lastHeard = timeline->now();
  // Quiet buffers keep nothing alive; false comes with the first tick 3 s on.
  timeline->advance(1.0);
  send(frame(0.0f));
  double reported = 0;
  player->onPlayingChanged = [&](bool playing) {
    heard.push_back(playing);
    reported = timeline->now();
  };
  timeline->advance(5.0);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  EXPECT_GE(reported - lastHeard, 3.0);
  EXPECT_LT(reported - lastHeard, 4.0);
  EXPECT_TRUE(allOnMain);
}

TEST_F(Player, ShuttingDownReportsSilenceAndStopsEverything) {
  startPlaying();
  send(frame(0.5f));
  heard.clear();
  player->setEnabled(false);
  timeline->runDue();
  EXPECT_EQ(heard, (std::vector<bool>{false}));
  EXPECT_TRUE(allOnMain);
  EXPECT_FALSE(output->running());
  EXPECT_FALSE(output->playing());
  // The decoder starts over, so the next packet builds it again.
  const size_t made = decoders->made().size();
  player->setEnabled(true);
  send(frame(0.5f));
  EXPECT_EQ(decoders->made().size(), made + 1);
  EXPECT_EQ(output->calls().back(), "play");
}

TEST_F(Player, ANewCeilingStartsAFreshScheduleAndTheSameOneChangesNothing) {
  startPlaying();
  send(frame(0.5f));
  player->setMaxDelay(0.45);
  timeline->runDue();
  output->render(100);
  send(frame(0.5f));
  EXPECT_EQ(scheduled().back().at, 480 + 4800 + 1024);  // followed on
  const size_t calls = output->calls().size();

  player->setMaxDelay(0.15);
  timeline->runDue();
  EXPECT_EQ(output->calls().size(), calls + 1);
  EXPECT_EQ(output->calls().back(), "stop playing");
  send(frame(0.5f));  // the player starts again but has no position yet
  output->render(240);
  send(frame(0.5f));
  EXPECT_EQ(scheduled().back().at, 240 + 4800);
  EXPECT_EQ(scheduled().back().timeline, 2);
  // The new ceiling holds: a dropout grows the cushion only to 150 ms.
  output->render(20000);
  send(frame(0.5f));
  EXPECT_EQ(scheduled().back().at, 240 + 20000 + 7200);
}

TEST_F(Player, AConfigurationChangeThenAPacketRestartsTheEngineAndTheSchedule) {
  startPlaying();
  send(frame(0.5f));
  output->render(20000);
  send(frame(0.5f));
  ASSERT_EQ(stat(&AudioPlayer::dropouts), 1);

  output->changeConfiguration();  // from the device's own thread
  timeline->runDue();
  EXPECT_EQ(output->calls(), (Calls{"stop playing", "start", "play", "stop playing", "reconnect"}));
  send(frame(0.5f));
  EXPECT_EQ(output->calls(),
            (Calls{"stop playing", "start", "play", "stop playing", "reconnect", "stop playing", "start", "play"}));
  output->render(480);
  send(frame(0.5f));
  EXPECT_EQ(scheduled().back().at, 480 + 4800);
  EXPECT_EQ(stat(&AudioPlayer::dropouts), 0);

  // An output cut from the engine is wired again, on a fresh schedule.
  output->loseOutput();
  send(frame(0.5f));
  EXPECT_EQ(output->calls().back(), "play");
  EXPECT_TRUE(output->outputConnected());
  output->render(480);
  send(frame(0.5f));
  EXPECT_EQ(scheduled().back().at, 480 + 4800);
}

TEST_F(Player, AnOutputThatWillNotStartDropsTheBufferAndTheNextPacketTriesAgain) {
  LogCapture log;
  output->refuseStart(true);
  player->setEnabled(true);
  send(frame(0.5f));
  send(frame(0.5f));
  EXPECT_EQ(output->calls(), (Calls{"stop playing", "start refused", "stop playing", "start refused"}));
  EXPECT_TRUE(scheduled().empty());
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(log.count("sound: the sound output does not start"), 1u);

  output->refuseStart(false);
  send(frame(0.5f));
  output->render(480);
  send(frame(0.5f));
  EXPECT_EQ(scheduled().size(), 1u);
}

TEST_F(Player, BadFramesAreSkippedAndPlaybackGoesOn) {
  LogCapture log;
  startPlaying();
  const Bytes secret{0xde, 0xad, 0xbe};
  decoders->refuse(secret);
  send({AudioPacket::tag, 1, 2});                           // not a whole packet
  send(AudioPacket{1, {}, {}}.encoded().value());           // no units
  send(AudioPacket{1, {}, {{1, 2, 3}}}.encoded().value());  // a unit that does not decode
  send(frame(0.5f, 1, secret));                             // a cookie the codec refuses
  send(frame(0.5f, 1, secret));
  EXPECT_TRUE(scheduled().empty());
  EXPECT_EQ(log.count("sound: the decoder refused a configuration of 3 bytes"), 1u);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("dead"), std::string::npos) << line;

  send(frame(0.5f));
  EXPECT_EQ(scheduled().size(), 1u);
}

TEST_F(Player, WorkOfAPlayerThatIsGoneDoesNothing) {
  player->setEnabled(true);
  player->receive(frame(0.5f));
  std::weak_ptr<AudioPlayer> weak = player;
  player.reset();
  EXPECT_TRUE(weak.expired());
  timeline->advance(2.0);
  EXPECT_TRUE(output->calls().empty());
  // The output no longer calls a player that is gone.
  output->changeConfiguration();
  timeline->runDue();
}

}  // namespace audio_player_test
}  // namespace tavrin::client
