// The capture's sound over a private sound server, as the device gets it:
// a steady 1 kHz sine (sound that truly repeats, so the stuck-sound watch
// fires about a second in and the tap is made again), the default output
// changed mid-tone, and a program that flips the default output a thousand
// times a second. The speakers' monitors are recorded throughout.
#include <gtest/gtest.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "client/audio_decoder.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/log.h"
#include "hostkit/stream/capture_sound.h"
#include "platform/linux/aac_converter.h"
#include "platform/linux/libav_aac_decoder.h"
#include "platform/linux/pulse_audio_system.h"
#include "tests/support/pulse_server.h"
#include "tests/support/tone_player.h"
#include "tests/support/wait.h"

namespace qel {
namespace sound_tap_live_test {

using tavrin::test::Heard;
using tavrin::test::PulseServer;
using tavrin::test::SoundServerKind;
using tavrin::test::TonePlayer;
using tavrin::test::waitUntil;

constexpr float toneLevel = 0.3f;

double monotonic() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Flips the server's default output between two sinks as fast as it is
// told to, without waiting for any answer.
class OutputFlipper {
 public:
  explicit OutputFlipper(const std::string& server) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "output flipper");
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_start(loop_);
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY) {
      pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
  }
  ~OutputFlipper() {
    pa_threaded_mainloop_stop(loop_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }
  void setDefault(const std::string& sink) {
    pa_threaded_mainloop_lock(loop_);
    if (auto* operation = pa_context_set_default_sink(context_, sink.c_str(), nullptr, nullptr)) {
      pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  pa_threaded_mainloop* loop_;
  pa_context* context_;
};

struct SoundTap : ::testing::TestWithParam<SoundServerKind> {
  static inline std::unique_ptr<PulseServer> pulse;
  static void TearDownTestSuite() { pulse.reset(); }

  // From before the tap stands: the tone repeats from its first buffer on,
  // and on a loaded machine the watch's line may come before the test
  // body runs (and the next only after the remake interval).
  tavrin::LogCapture log;
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<platform::linux::PulseAudioSystem> system;
  std::shared_ptr<CaptureSound> sound;
  std::unique_ptr<TonePlayer> player;
  std::optional<std::string> headsetModule;
  std::mutex mutex;
  std::vector<std::pair<double, tavrin::AudioPacket>> sent;

  void SetUp() override {
    std::string why;
    if (!PulseServer::ensure(pulse, GetParam(), &why)) GTEST_SKIP() << "no private sound server here: " << why;
    headsetModule = pulse->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000", "channels=2"});
    ASSERT_TRUE(headsetModule);
    player = TonePlayer::start(pulse->server(), 1000, toneLevel);
    ASSERT_TRUE(player);
    platform::linux::PulseAudioSystem::Setup setup;
    setup.server = pulse->server();
    setup.worker = tavrin::AsioQueue::make(pool, "tavrin.sound");
    system = platform::linux::PulseAudioSystem::make(setup);
    ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
    sound = CaptureSound::make(
        {tavrin::AsioQueue::make(pool, "tavrin.audio"), tavrin::AsioQueue::make(pool, "main"),
         std::make_shared<tavrin::SystemClock>(), std::make_shared<platform::linux::AacConverterFactory>(), system,
         tavrin::AsioQueue::make(pool, "tavrin.worker")},
        nullptr);
    sound->setMuteMac(true);
    sound->setAudio(128, [this](const tavrin::AudioPacket& packet) {
      std::lock_guard lock(mutex);
      sent.emplace_back(monotonic(), packet);
    });
    ASSERT_TRUE(waitUntil([&] { return sound->mutesMac(); }));
  }
  void TearDown() override {
    if (sound) sound->setAudio(0, nullptr);
    if (sound) waitUntil([&] { return !sound->mutesMac(); });
    sound.reset();
    system.reset();
    player.reset();
    pool->stop();
    if (pulse) {
      pulse->pactl({"set-default-sink", PulseServer::sink});
      if (headsetModule) pulse->pactl({"unload-module", *headsetModule});
    }
  }

  size_t packets() {
    std::lock_guard lock(mutex);
    return sent.size();
  }
  // The longest time between two packets sent after `from`.
  double longestGap(size_t from) {
    std::lock_guard lock(mutex);
    double gap = 0;
    for (size_t i = from + 1; i < sent.size(); ++i) gap = std::max(gap, sent[i].first - sent[i - 1].first);
    return gap;
  }
  // The first channel of what the device decodes from packet `from` on (a
  // fresh decoder: the first packets prime it).
  std::vector<float> decoded(size_t from) {
    std::lock_guard lock(mutex);
    tavrin::client::AudioDecoder decoder(std::make_shared<platform::linux::LibavAacDecoderFactory>());
    std::vector<float> samples;
    bool primed = false;
    for (size_t i = 0; i < sent.size(); ++i) {
      if (!primed && sent[i].second.cookie.empty()) continue;
      primed = true;
      const auto buffer = decoder.decode(sent[i].second);
      if (!buffer || buffer->buffers.empty() || i < from) continue;
      const auto* values = reinterpret_cast<const float*>(buffer->buffers[0].data());
      for (uint32_t k = 0; k < buffer->usableFrames(); ++k) samples.push_back(values[k]);
    }
    return samples;
  }
  testing::AssertionResult hearsTheTone(size_t from) {
    if (!waitUntil([&] { return packets() > from + 100; })) return testing::AssertionFailure() << "no packets";
    const auto heard = decoded(from + 20);
    const double hz = Heard::frequency(heard, 1);
    const float peak = Heard::peak(heard);
    if (std::fabs(hz - 1000) > 5 || std::fabs(peak - toneLevel) > 0.06f) {
      return testing::AssertionFailure() << "heard " << hz << " Hz at " << peak;
    }
    return testing::AssertionSuccess();
  }
  std::vector<std::string> ours() {
    std::vector<std::string> found;
    for (const auto& name : pulse->sinks()) {
      if (platform::linux::PulseAudioSystem::isOurs(name)) found.push_back(name);
    }
    return found;
  }
};

// The tone repeats exactly, so the watch fires and the tap is made again,
// then the default output moves to the headset: the device's packets keep
// coming (nothing near the two seconds a remake used to cost; bound loosely:
// three copies of this test on two busy cores left 1.1 s between two
// packets), and neither output's monitor holds a sample.
TEST_P(SoundTap, ARemakeAndAnOutputChangeLeaveNoHoleAndTheSpeakersSilent) {
  auto speakers = pulse->record();
  auto headset = pulse->record("headset.monitor");
  ASSERT_TRUE(speakers && headset);
  std::vector<float> speakersHeard, headsetHeard;
  std::thread listening([&] { speakersHeard = speakers->read(6); });
  std::thread listeningHeadset([&] { headsetHeard = headset->read(6); });
  const size_t start = packets();
  EXPECT_TRUE(log.waitFor("the audio tap repeats the same sound; making it again", 20));
  ASSERT_TRUE(waitUntil([&] { return ours().size() == 1; }));
  const size_t changed = packets();
  ASSERT_TRUE(pulse->makeDefault("headset"));
  EXPECT_TRUE(log.waitFor("audio output changed; making the tap again", 20));
  EXPECT_TRUE(hearsTheTone(changed));
  listening.join();
  listeningHeadset.join();
  EXPECT_LT(longestGap(start), 1.5);
  EXPECT_EQ(log.count("the audio tap repeats the same sound"), 1u);
  ASSERT_FALSE(speakersHeard.empty());
  ASSERT_FALSE(headsetHeard.empty());
  EXPECT_LT(Heard::peak(speakersHeard), 0.001f);
  EXPECT_LT(Heard::peak(headsetHeard), 0.001f);
  EXPECT_EQ(ours().size(), 1u);
}

// Two thousand switches of the default output in two seconds: once they
// stop, one tap stands, the device hears the tone, and the speakers'
// monitors held nothing throughout.
TEST_P(SoundTap, AFloodOfOutputChangesSettlesIntoOneTap) {
  auto speakers = pulse->record();
  auto headset = pulse->record("headset.monitor");
  ASSERT_TRUE(speakers && headset);
  std::vector<float> speakersHeard, headsetHeard;
  std::thread listening([&] { speakersHeard = speakers->read(4); });
  std::thread listeningHeadset([&] { headsetHeard = headset->read(4); });
  {
    OutputFlipper flipper(pulse->server());
    const double end = monotonic() + 2;
    for (int i = 0; i < 2000 && monotonic() < end + 1; ++i) {
      flipper.setDefault(i % 2 ? "headset" : PulseServer::sink);
      // Paced at a thousand a second, as the program that did it.
      std::this_thread::sleep_for(std::chrono::microseconds(900));
    }
  }
  listening.join();
  listeningHeadset.join();
  EXPECT_TRUE(waitUntil([&] { return ours().size() == 1; }));
  EXPECT_TRUE(hearsTheTone(packets()));
  EXPECT_TRUE(sound->mutesMac());
  ASSERT_FALSE(speakersHeard.empty());
  ASSERT_FALSE(headsetHeard.empty());
  EXPECT_LT(Heard::peak(speakersHeard), 0.001f);
  EXPECT_LT(Heard::peak(headsetHeard), 0.001f);
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundTap, ::testing::ValuesIn(tavrin::test::everySoundServer),
                         tavrin::test::SoundServerName());

}  // namespace sound_tap_live_test
}  // namespace qel
