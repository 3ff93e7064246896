// The player on a real sound server: our encoder's tone, decoded by
// libavcodec and played through a private PulseAudio or PipeWire, is heard
// on its null sink.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "client/audio_player.h"
#include "core/asio_queue.h"
#include "platform/linux/libav_aac_decoder.h"
#include "platform/linux/pulse_sound_output.h"
#include "tests/support/aac_tone.h"
#include "tests/support/pulse_server.h"
#include "tests/support/run_on.h"
#include "tests/support/wait.h"

namespace tavrin::client {
namespace audio_player_pulse_test {

struct PlayerOnSoundServer : ::testing::TestWithParam<test::SoundServerKind> {};

TEST_P(PlayerOnSoundServer, AToneFromTheHostIsHeard) {
  std::string why;
  auto pulse = test::PulseServer::start(&why, GetParam());
  if (!pulse) GTEST_SKIP() << "no private sound server here: " << why;

  // Ten seconds of a 1 kHz tone, sent as the host sends it: three units
  // every 64 ms, the cookie on the first packet.
  const auto tone = test::encodeTone(1000, 0.5f, 10.0);
  ASSERT_GT(tone.units.size(), 300u);
  auto pool = std::make_shared<ThreadPool>(2);
  auto main = AsioQueue::make(pool, "main");
  auto sender = AsioQueue::make(pool, "host");
  auto player = AudioPlayer::make({AsioQueue::make(pool, "tavrin.audio.play"), main, std::make_shared<SystemClock>(),
                                   std::make_shared<platform::linux::LibavAacDecoderFactory>(),
                                   platform::linux::PulseSoundOutputFactory(pulse->server()).make()});
  std::atomic<bool> heard{false};
  std::atomic<bool> onMain{true};
  main->post([&] {
    player->onPlayingChanged = [&](bool playing) {
      onMain = onMain && main->isCurrent();
      if (playing) heard = true;
    };
  });
  player->setEnabled(true);
  std::atomic<size_t> next{0};
  auto sending = sender->every(0.064, [&] {
    const size_t i = next.fetch_add(3);
    if (i + 3 > tone.units.size()) return;
    AudioPacket packet{uint32_t(i / 3), i == 0 ? tone.cookie : Bytes{}, {}};
    packet.units.assign(tone.units.begin() + long(i), tone.units.begin() + long(i + 3));
    player->receive(packet.encoded().value());
  });

  ASSERT_TRUE(test::waitUntil([&] { return heard.load(); }, 10));
  EXPECT_TRUE(onMain);
  // Recorded from the null sink's monitor: the tone at its level.
  auto recorder = pulse->record();
  ASSERT_TRUE(recorder);
  float peak = 0;
  for (int chunk = 0; chunk < 20 && peak < 0.4f; ++chunk) {
    for (float sample : recorder->read(0.25)) peak = std::max(peak, std::fabs(sample));
  }
  EXPECT_NEAR(peak, 0.5f, 0.06f);
  {
    std::lock_guard lock(player->statsLock);
    EXPECT_GT(player->delayMs, 0);
    EXPECT_LE(player->delayMs, (21600 + 5760 + 3072) * 1000 / 48000);
  }

  sending.cancel();
  player->setEnabled(false);
  test::runOn(*main, [] {});
  pool->stop();
  player.reset();
}

INSTANTIATE_TEST_SUITE_P(Servers, PlayerOnSoundServer, ::testing::ValuesIn(test::everySoundServer),
                         test::SoundServerName());

}  // namespace audio_player_pulse_test
}  // namespace tavrin::client
