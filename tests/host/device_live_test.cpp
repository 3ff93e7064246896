// The device's own session against the real host in this process: the host
// app with its session server, token store, keychain file and the capture
// over the synthetic screen; the device side with the Beast dialer and the
// libavcodec renderer, both on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "client/h264_session.h"
#include "core/asio_queue.h"
#include "core/log.h"
#include "host/host_app.h"
#include "hostkit/host_kit.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/cover_windows.h"
#include "platform/fake/screen_changes.h"
#include "platform/fake/sound_output.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/libav_aac_decoder.h"
#include "platform/linux/libav_video_renderer.h"
#include "platform/synthetic_capture.h"
#include "tests/host/capture_screen.h"
#include "tests/host/watched_screen.h"
#include "tests/support/function_events.h"
#include "tests/support/function_session_observer.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace device_live_test {

using tavrin::client::H264Session;
using tavrin::client::RemoteStatus;
using tavrin::test::waitUntil;

// A display name no X server answers: the host shows the synthetic screen.
constexpr const char* noDisplay = ":65002";
const std::string wrongTokenText = "合言葉が違います。デバイスの一覧から、このパソコンを追加し直してください。";
const std::string replacedText = "ほかの端末に接続が切り替わりました。タップで再接続します。";

// The real renderer, counting what it was given and what it could not decode.
class CountingRenderer final : public platform::VideoRenderer {
 public:
  explicit CountingRenderer(std::shared_ptr<platform::VideoRenderer> inner) : inner_(std::move(inner)) {}
  std::atomic<int> samples{0};
  std::atomic<int> failures{0};

  platform::VideoFormatPtr makeFormat(const std::vector<tavrin::Bytes>& sets) override {
    return inner_->makeFormat(sets);
  }
  // Steady-clock seconds of the last sample.
  std::atomic<double> lastSample{0};

  void enqueue(const platform::VideoSample& sample) override {
    ++samples;
    lastSample = seconds();
    inner_->enqueue(sample);
    if (inner_->status() == Status::failed) ++failures;
  }
  void flush() override { inner_->flush(); }
  Status status() const override { return inner_->status(); }
  bool requiresFlushToResumeDecoding() const override { return inner_->requiresFlushToResumeDecoding(); }
  platform::PicturePtr displayedPicture() const override { return inner_->displayedPicture(); }

  static double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

 private:
  std::shared_ptr<platform::VideoRenderer> inner_;
};

// One device: its session, what it reported and what it decoded.
struct Device {
  std::shared_ptr<H264Session> session;
  std::shared_ptr<tavrin::test::FunctionSessionObserver> events =
      std::make_shared<tavrin::test::FunctionSessionObserver>();
  std::shared_ptr<CountingRenderer> renderer;
  // A virtual sound output on the real clock, where the sound is scheduled.
  std::shared_ptr<platform::fake::SoundOutput> output =
      std::make_shared<platform::fake::SoundOutput>(std::make_shared<tavrin::SystemClock>());
  std::atomic<bool> soundHeard{false};
  std::atomic<bool> soundReportsOnMain{true};
  std::mutex mutex;
  std::vector<RemoteStatus> statuses;
  std::vector<tavrin::client::StreamStats> stats;
  std::optional<tavrin::HostInfo> info;
  std::vector<tavrin::FitState> fits;
  std::vector<std::pair<bool, std::optional<std::string>>> curtains;

  bool lastStatusIs(const RemoteStatus& status) {
    std::lock_guard lock(mutex);
    return !statuses.empty() && statuses.back() == status;
  }
  size_t statsCount() {
    std::lock_guard lock(mutex);
    return stats.size();
  }
};

struct DeviceAgainstLiveHost : ::testing::Test {
  // A private X server when a test wants one; first, so that it goes last,
  // after everything that may hold a connection to it.
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  tavrin::test::TempHome home;
  std::shared_ptr<test::WatchedScreen> screen;
  std::unique_ptr<HostApp> app;
  uint16_t port = 0;

  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<tavrin::AsioQueue> main = tavrin::AsioQueue::make(pool, "device.main");
  std::shared_ptr<platform::linux::BeastDialer> dialer = std::make_shared<platform::linux::BeastDialer>(pool);
  std::shared_ptr<tavrin::AsioQueue> audioQueue = tavrin::AsioQueue::make(pool, "tavrin.audio.play");
  std::vector<std::unique_ptr<Device>> devices;
  // The synthetic screen's tone (0: silence).
  double toneHz = 0;
  // What the host application hears.
  std::shared_ptr<tavrin::test::FunctionEvents> events = std::make_shared<tavrin::test::FunctionEvents>();
  // The X display the host uses.
  std::string displayName = noDisplay;
  // Where a test gives the host a curtain: its covers.
  std::shared_ptr<platform::fake::CoverWindows> covers;

  template <typename Fn>
  auto onMain(Fn fn) {
    return tavrin::test::runOn(*main, std::move(fn));
  }

  void SetUp() override { ASSERT_TRUE(startHost(0)); }
  void TearDown() override {
    for (auto& device : devices) onMain([&] { device->session->disconnect(true); });
    if (app) app->stop();
    pool->stop();
  }

  // Starts the host on `wanted` (0: any free port) and learns its port from
  // the link it announces.
  bool startHost(uint16_t wanted) {
    auto environment = std::make_shared<platform::linux::Environment>(home.paths(), displayName);
    HostApp::Setup setup{{wanted, true}, environment, {}, 4};
    setup.makeScreen = [this](const HostKit::Parts& parts) {
      if (toneHz > 0) {
        platform::SyntheticCaptureBackend::Options options;
        options.toneHz = toneHz;
        auto backend = platform::SyntheticCaptureBackend::make(
            tavrin::AsioQueue::make(parts.queues.pool, "synthetic screen"), parts.clock, options);
        screen = std::make_shared<test::WatchedScreen>(HostKit::captureWith(parts, backend));
      } else {
        screen = std::make_shared<test::WatchedScreen>(test::captureScreen(parts));
      }
      return screen;
    };
    if (covers) {
      setup.desktop.covers = covers;
      setup.desktop.screenChanges = std::make_shared<platform::fake::ScreenChanges>();
    }
    app = std::make_unique<HostApp>(std::move(setup));
    app->kit().addObserver(events);
    auto link = std::make_shared<std::promise<std::string>>();
    app->start([link](const std::string& text) { link->set_value(text); });
    auto announced = link->get_future();
    if (announced.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
    const std::string text = announced.get();
    const std::string prefix = "corvane://127.0.0.1:";
    if (text.rfind(prefix, 0) != 0) return false;
    port = static_cast<uint16_t>(std::stoi(text.substr(prefix.size())));
    return wanted == 0 || port == wanted;
  }

  std::string storedToken() {
    TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
    return store.token().value_or("");
  }

  // A device with the saver quality (a smaller picture keeps the test light)
  // that connects at once, with or without sound.
  Device& connect(const std::string& token, bool sound = false, std::optional<std::string> name = std::nullopt) {
    auto device = std::make_unique<Device>();
    Device* d = device.get();
    devices.push_back(std::move(device));
    onMain([&] {
      auto settings = std::make_shared<tavrin::client::StoredClientSettings>();
      settings->quality = tavrin::QualityMode::saver;
      settings->sound = sound;
      settings->name = name;
      d->renderer = std::make_shared<CountingRenderer>(platform::linux::LibavVideoRendererFactory().make());
      d->session = H264Session::make({main, std::make_shared<tavrin::SystemClock>(), dialer, nullptr, audioQueue,
                                      std::make_shared<platform::linux::LibavAacDecoderFactory>(), d->output},
                                     tavrin::ConnectionTarget{"127.0.0.1", port, token}, settings, d->renderer);
      d->session->setObserver(d->events);
      d->events->onSoundPlaying = [this, d](bool playing) {
        d->soundReportsOnMain = d->soundReportsOnMain && main->isCurrent();
        if (playing) d->soundHeard = true;
      };
      d->events->onStatus = [d](const RemoteStatus& status) {
        std::lock_guard lock(d->mutex);
        d->statuses.push_back(status);
      };
      d->events->onStats = [d](const tavrin::client::StreamStats& stats) {
        std::lock_guard lock(d->mutex);
        d->stats.push_back(stats);
      };
      d->events->onHostInfo = [d](const tavrin::HostInfo& info) {
        std::lock_guard lock(d->mutex);
        d->info = info;
      };
      d->events->onFitState = [d](const tavrin::FitState& state) {
        std::lock_guard lock(d->mutex);
        d->fits.push_back(state);
      };
      d->events->onCurtain = [d](bool on, const std::optional<std::string>& reason) {
        std::lock_guard lock(d->mutex);
        d->curtains.emplace_back(on, reason);
      };
      d->session->connect();
    });
    return *d;
  }
};

TEST_F(DeviceAgainstLiveHost, APictureFromTheDeviceArrivesWithTheNameItGaveItself) {
  std::mutex mutex;
  std::vector<std::tuple<tavrin::Bytes, tavrin::ClipImageFormat, std::string>> pictures;
  events->onClipboardPicture = [&](const std::vector<uint8_t>& data, tavrin::ClipImageFormat format,
                                   const std::string& name) {
    std::lock_guard lock(mutex);
    pictures.emplace_back(data, format, name);
  };
  auto& device = connect(storedToken(), false, "Ada's iPad");
  ASSERT_TRUE(waitUntil([&] { return device.lastStatusIs(RemoteStatus::live()); }, 20));
  // A PNG of noise: two pieces, paced by the device.
  const tavrin::Bytes picture = tavrin::test::makePicture({tavrin::PictureType::png, 120, 100, 0, false, true});
  ASSERT_GT(picture.size(), tavrin::ClipChunk::payloadBytes);
  ASSERT_TRUE(onMain([&] { return device.session->sendClipboardImage(picture, tavrin::ClipImageFormat::png); }));
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard lock(mutex);
        return !pictures.empty();
      },
      20));
  std::lock_guard lock(mutex);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(std::get<0>(pictures[0]), picture);
  EXPECT_EQ(std::get<1>(pictures[0]), tavrin::ClipImageFormat::png);
  EXPECT_EQ(std::get<2>(pictures[0]), "Ada's iPad");
  // The same picture at the host: its size and every pixel.
  const auto sent = tavrin::test::decodePicture(picture);
  const auto arrived = tavrin::test::decodePicture(std::get<0>(pictures[0]));
  ASSERT_TRUE(sent && arrived);
  EXPECT_EQ(arrived->width, 120);
  EXPECT_EQ(arrived->height, 100);
  EXPECT_EQ(arrived->pixels, sent->pixels);
}

TEST_F(DeviceAgainstLiveHost, GoesLiveDecodesAndAcknowledgesEveryFrameAndMeasuresTheRoundTrip) {
  tavrin::LogCapture log;
  auto& device = connect(storedToken());
  ASSERT_TRUE(waitUntil([&] { return device.lastStatusIs(RemoteStatus::live()); }, 20));
  {
    std::lock_guard lock(device.mutex);
    ASSERT_TRUE(device.info);
    EXPECT_EQ(device.info->os, "linux");
    EXPECT_EQ(device.statuses.front(), RemoteStatus::connecting());
  }
  // Frames keep coming while the device acknowledges them: far more than the
  // host lets be in flight unacknowledged.
  ASSERT_TRUE(waitUntil([&] { return device.renderer->samples >= 60; }, 60));
  ASSERT_TRUE(waitUntil([&] { return screen->acknowledged >= 60; }, 20));
  EXPECT_EQ(device.renderer->failures.load(), 0);
  const auto picture = onMain([&] { return device.session->display().displayedPixelBuffer(); });
  ASSERT_NE(picture, nullptr);
  // The synthetic 1920x1080 screen at the saver preset's longest edge.
  EXPECT_EQ(picture->width(), 1440);
  EXPECT_EQ(picture->height(), 810);

  // The statistics' pings come back as pongs: a round trip, and frames in
  // every period while the stream runs.
  ASSERT_TRUE(waitUntil([&] { return device.statsCount() >= 3; }, 30));
  {
    std::lock_guard lock(device.mutex);
    for (size_t i = 1; i < device.stats.size(); ++i) EXPECT_GT(device.stats[i].framesPerSecond, 0) << "period " << i;
    ASSERT_TRUE(device.stats.back().roundTripMs);
    EXPECT_GE(*device.stats.back().roundTripMs, 0);
    EXPECT_LT(*device.stats.back().roundTripMs, 5000);
  }

  // Once the device has left, every frame it was sent had been acknowledged
  // but the few still on their way.
  onMain([&] { device.session->disconnect(true); });
  ASSERT_TRUE(log.waitFor("disconnected: 127.0.0.1 (by the phone)", 10));
  EXPECT_LE(screen->frames.load() - screen->acknowledged.load(), 30);
  EXPECT_GE(device.renderer->samples.load(), screen->acknowledged.load());
}

TEST_F(DeviceAgainstLiveHost, AWrongTokenStopsForGoodWithoutReconnecting) {
  tavrin::LogCapture log;
  auto& wrong = connect(std::string(TokenStore::length, 'x'));
  ASSERT_TRUE(waitUntil([&] { return wrong.lastStatusIs(RemoteStatus::stopped(wrongTokenText)); }, 20));
  EXPECT_TRUE(onMain([&] { return wrong.session->stoppedOnPurpose(); }));
  EXPECT_FALSE(onMain([&] { return wrong.session->connected(); }));
  // Asked again, a stopped session stays where it is.
  onMain([&] { wrong.session->connect(); });
  EXPECT_FALSE(onMain([&] { return wrong.session->connected(); }));

  // A right device is served meanwhile, and the host heard the wrong one once.
  auto& right = connect(storedToken());
  ASSERT_TRUE(waitUntil([&] { return right.renderer->samples >= 20; }, 60));
  EXPECT_EQ(log.count("auth failed from 127.0.0.1"), 1u);
  EXPECT_TRUE(wrong.lastStatusIs(RemoteStatus::stopped(wrongTokenText)));
  EXPECT_EQ(screen->starts.load(), 1);
}

TEST_F(DeviceAgainstLiveHost, ASecondDeviceWithTheSameTokenReplacesTheFirst) {
  auto& first = connect(storedToken());
  ASSERT_TRUE(waitUntil([&] { return first.lastStatusIs(RemoteStatus::live()); }, 20));
  ASSERT_TRUE(waitUntil([&] { return first.renderer->samples >= 5; }, 30));

  auto& second = connect(storedToken());
  ASSERT_TRUE(waitUntil([&] { return second.lastStatusIs(RemoteStatus::live()); }, 20));
  ASSERT_TRUE(waitUntil([&] { return first.lastStatusIs(RemoteStatus::stopped(replacedText)); }, 20));
  EXPECT_TRUE(onMain([&] { return first.session->stoppedOnPurpose(); }));
  // The stream now goes to the second device.
  ASSERT_TRUE(waitUntil([&] { return second.renderer->samples >= 20; }, 60));
  EXPECT_EQ(second.renderer->failures.load(), 0);
  EXPECT_TRUE(first.lastStatusIs(RemoteStatus::stopped(replacedText)));
}

TEST_F(DeviceAgainstLiveHost, AHostStoppedAndStartedAgainIsReconnected) {
  auto& device = connect(storedToken());
  ASSERT_TRUE(waitUntil([&] { return device.lastStatusIs(RemoteStatus::live()); }, 20));
  ASSERT_TRUE(waitUntil([&] { return device.renderer->samples >= 5; }, 30));

  const uint16_t first = port;
  app->stop();
  ASSERT_TRUE(waitUntil([&] { return device.lastStatusIs(RemoteStatus::reconnecting()); }, 20));
  app.reset();
  // Same home, so the same token; same port, so the same link.
  ASSERT_TRUE(startHost(first));
  const int before = device.renderer->samples;
  ASSERT_TRUE(waitUntil([&] { return device.lastStatusIs(RemoteStatus::live()); }, 30));
  ASSERT_TRUE(waitUntil([&] { return device.renderer->samples >= before + 20; }, 60));
  EXPECT_FALSE(onMain([&] { return device.session->stoppedOnPurpose(); }));
  {
    std::lock_guard lock(device.mutex);
    EXPECT_EQ(std::count(device.statuses.begin(), device.statuses.end(), RemoteStatus::live()), 2);
  }
}

// The host on a private Xvfb whose output offers two modes besides its own
// 1920x1080, with a curtain over stand-in covers.
struct DeviceOnXvfbHost : DeviceAgainstLiveHost {
  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(1920, 1080, &error);
    ASSERT_TRUE(xvfb) << error;
    ASSERT_TRUE(xvfb->addModes({{1280, 800}, {1024, 768}}));
    displayName = xvfb->display();
    covers = std::make_shared<platform::fake::CoverWindows>();
    covers->setScreens({{1, {0, 0, 1920, 1080}}});
    DeviceAgainstLiveHost::SetUp();
  }
};

TEST_F(DeviceOnXvfbHost, AFitAndACurtainAreAnsweredByTheHost) {
  auto& device = connect(storedToken());
  ASSERT_TRUE(waitUntil([&] { return device.lastStatusIs(RemoteStatus::live()); }, 20));
  EXPECT_TRUE(onMain([&] { return device.session->canFit(); }));
  onMain([&] { device.session->setFit(tavrin::FitSize{512, 384, 2}); });
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard lock(device.mutex);
        return !device.fits.empty();
      },
      20));
  {
    std::lock_guard lock(device.mutex);
    EXPECT_EQ(device.fits[0].mode, tavrin::FitState::Mode::mode) << device.fits[0].reason.value_or("");
    EXPECT_GT(device.fits[0].width, 0);
  }
  // The host offers its curtain itself, and raises it.
  {
    std::lock_guard lock(device.mutex);
    ASSERT_TRUE(device.info);
    EXPECT_TRUE(device.info->supports(tavrin::HostFeature::curtain));
  }
  onMain([&] { device.session->setCurtain(true, false); });
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard lock(device.mutex);
        return !device.curtains.empty();
      },
      20));
  std::lock_guard lock(device.mutex);
  EXPECT_EQ(device.curtains[0], (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
}

TEST_F(DeviceOnXvfbHost, EveryPeriodHasARoundTripAndAMoveOnAStillScreenIsAnswered) {
  auto& device = connect(storedToken());
  ASSERT_TRUE(waitUntil([&] { return device.lastStatusIs(RemoteStatus::live()); }, 20));
  ASSERT_TRUE(waitUntil([&] { return device.renderer->samples >= 1; }, 20));
  // The host draws the pointer into its pictures: a move on a screen that
  // has held still for a second is answered by the next picture. A picture
  // of something else that happens to come first is an answer too, so a
  // few tries are allowed for a still second.
  std::optional<int> answer;
  for (int attempt = 0; attempt < 5 && !answer; ++attempt) {
    ASSERT_TRUE(waitUntil([&] { return CountingRenderer::seconds() - device.renderer->lastSample > 1.2; }, 20));
    const size_t before = device.statsCount();
    onMain([&] { device.session->send(tavrin::ClientMessage::Move{40, 30}); });
    ASSERT_TRUE(waitUntil([&] { return device.statsCount() >= before + 2; }, 20));
    std::lock_guard lock(device.mutex);
    for (size_t i = before; i < device.stats.size() && !answer; ++i) answer = device.stats[i].answerMs;
  }
  ASSERT_TRUE(answer);
  EXPECT_GE(*answer, 0);
  EXPECT_LE(*answer, 2000);
  // The first period sends the first ping; every later one has its answer.
  std::lock_guard lock(device.mutex);
  ASSERT_GE(device.stats.size(), 3u);
  for (size_t i = 1; i < device.stats.size(); ++i) EXPECT_TRUE(device.stats[i].roundTripMs) << "period " << i;
}

// The host's synthetic screen plays a tone.
struct DeviceHearingLiveHost : DeviceAgainstLiveHost {
  DeviceHearingLiveHost() { toneHz = 1000; }
};

TEST_F(DeviceHearingLiveHost, TheHostsSoundIsDecodedScheduledAndCountedInTheStatistics) {
  auto& device = connect(storedToken(), true);
  ASSERT_TRUE(waitUntil([&] { return device.lastStatusIs(RemoteStatus::live()); }, 20));
  ASSERT_TRUE(waitUntil([&] { return device.output->scheduled().size() >= 30; }, 30));
  ASSERT_TRUE(waitUntil([&] { return device.soundHeard.load(); }, 10));
  EXPECT_TRUE(device.soundReportsOnMain);

  // Buffers go at rising sample times, each after the one before.
  const auto scheduled = device.output->scheduled();
  for (size_t i = 1; i < scheduled.size(); ++i) {
    if (scheduled[i].timeline != scheduled[i - 1].timeline) continue;
    EXPECT_GE(scheduled[i].at, scheduled[i - 1].at + int64_t(scheduled[i - 1].frames)) << "buffer " << i;
  }
  for (const auto& buffer : scheduled) {
    EXPECT_GT(buffer.frames, 0u);
    EXPECT_LE(buffer.frames, 255u * 1024u);
  }
  EXPECT_NEAR(scheduled.back().peak, platform::SyntheticSound::toneLevel, 0.05f);

  // Every period carries the sound's delay, never beyond the largest cushion
  // plus the slack and one buffer, and the dropouts.
  const size_t seen = device.statsCount();
  ASSERT_TRUE(waitUntil([&] { return device.statsCount() >= seen + 2; }, 30));
  std::lock_guard lock(device.mutex);
  for (size_t i = seen; i < device.stats.size(); ++i) {
    const auto& stats = device.stats[i];
    ASSERT_TRUE(stats.audioDelayMs) << "period " << i;
    EXPECT_GT(*stats.audioDelayMs, 0) << "period " << i;
    EXPECT_LE(*stats.audioDelayMs, (21600 + 5760 + int(scheduled.back().frames)) * 1000 / 48000) << "period " << i;
    EXPECT_GE(stats.audioDropouts, 0);
    EXPECT_GT(stats.audioMaxGapMs, 0);
  }
}

}  // namespace device_live_test
}  // namespace qel::app
