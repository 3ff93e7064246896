#include "hostkit/stream/screen_capture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/audio_converter.h"
#include "platform/fake/audio_system.h"
#include "platform/fake/capture_backend.h"
#include "platform/fake/cursor_source.h"
#include "platform/fake/display_services.h"
#include "platform/fake/video_encoder.h"

namespace qel {
namespace screen_capture_test {

using platform::CaptureError;
using platform::FrameStatus;
using platform::fake::CaptureBackend;
using Step = platform::fake::CaptureBackend::Step;

CaptureError error(int64_t code, std::string text) { return {CaptureError::captureDomain, code, std::move(text)}; }

tavrin::AudioBuffer loud(float level = 0.5f, uint32_t frames = 480) {
  auto buffer = tavrin::AudioBuffer::silence({48000, 2, tavrin::SampleFormat::float32, true}, frames);
  auto* samples = reinterpret_cast<float*>(buffer.buffers[0].data());
  for (uint32_t i = 0; i < 2 * frames; ++i) samples[i] = level * static_cast<float>((i % 7) + 1) / 7;
  return buffer;
}

// A capture over the scripted backend, with every queue on one virtual
// timeline, so each test decides when work runs.
class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    displays->add({1, {0, 0, 1920, 1080}, true, 0});
    backend->setDisplays({CaptureBackend::display(1, 1920, 1080)});
  }
  // Work still queued holds the pipeline, which holds its queue and so the
  // timeline: let it run so nothing keeps the other alive after the test.
  void TearDown() override { run(); }

  std::shared_ptr<ScreenCapture> make(bool canTap = false) {
    ScreenCapture::Services s;
    s.captureQueue = captureQueue;
    s.audioQueue = audioQueue;
    s.main = main;
    s.worker = worker;
    s.clock = clock;
    s.backend = backend;
    s.selection = selection;
    s.displays = displays;
    s.pipeline = pipeline;
    s.cursor = cursor;
    s.audioConverters = converters;
    if (canTap) s.audioSystem = audioSystem;
    auto made = ScreenCapture::make(std::move(s));
    made->setOnMutingChanged([this](bool on) { muting.push_back(on); });
    made->setOnPlayingChanged([this](bool on) { playing.push_back(on); });
    return made;
  }

  // Starts with handlers that record into `errors` under `name`.
  void start(ScreenCapture& capture, const std::string& name = "", tavrin::StreamConfig config = {1280, 6, 30}) {
    capture.start(
        config, [this, name](const tavrin::VideoFrame&) { frames.push_back(name); },
        [this, name](const std::string& word) { errors.push_back(name + word); });
  }
  void run() { timeline->runDue(); }

  platform::PicturePtr picture(int width, int height) {
    platform::PicturePtr p = platform::Picture::make(width, height);
    std::memset(p->data(0), 80, static_cast<size_t>(p->stride(0)) * p->height());
    std::memset(p->data(1), 128, static_cast<size_t>(p->stride(1)) * p->planeHeight(1));
    return p;
  }
  // The pictures the encoder was given, across every encoder made.
  std::vector<platform::Picture*> encoded() {
    std::vector<platform::Picture*> result;
    for (auto& e : encoders->encoders()) {
      for (auto& r : e->requests()) result.push_back(r.picture.get());
    }
    return result;
  }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make(100);
  std::shared_ptr<tavrin::ManualQueue> captureQueue = tavrin::ManualQueue::make("tavrin.capture", timeline);
  std::shared_ptr<tavrin::ManualQueue> audioQueue = tavrin::ManualQueue::make("tavrin.audio", timeline);
  std::shared_ptr<tavrin::ManualQueue> videoQueue = tavrin::ManualQueue::make("tavrin.video", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::shared_ptr<tavrin::ManualQueue> worker = tavrin::ManualQueue::make("worker", timeline);
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<CaptureBackend> backend = CaptureBackend::make();
  std::shared_ptr<platform::fake::DisplayServices> displays = std::make_shared<platform::fake::DisplayServices>();
  std::shared_ptr<DisplaySelection> selection = std::make_shared<DisplaySelection>(displays);
  std::shared_ptr<platform::fake::VideoEncoderFactory> encoders =
      std::make_shared<platform::fake::VideoEncoderFactory>();
  std::shared_ptr<VideoPipeline> pipeline = std::make_shared<VideoPipeline>(videoQueue, clock, encoders);
  std::shared_ptr<platform::fake::CursorSource> cursor = std::make_shared<platform::fake::CursorSource>();
  std::shared_ptr<platform::fake::AudioConverterFactory> converters =
      std::make_shared<platform::fake::AudioConverterFactory>();
  std::shared_ptr<platform::fake::AudioSystem> audioSystem = std::make_shared<platform::fake::AudioSystem>();
  tavrin::LogCapture log;
  std::vector<std::string> frames;
  std::vector<std::string> errors;
  std::vector<bool> muting;
  std::vector<bool> playing;
};

TEST_F(ScreenCaptureTest, StartsOneStreamAndHandsOnlyCompleteFramesToThePipeline) {
  auto capture = make();
  start(*capture, "", {1280, 6, 30});
  run();
  auto stream = backend->lastStream();
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->running());
  const auto c = stream->configuration();
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 720);
  EXPECT_DOUBLE_EQ(c.minimumFrameInterval, 1.0 / 30);
  EXPECT_FALSE(c.showsCursor);
  EXPECT_FALSE(c.capturesAudio);
  EXPECT_EQ(c.queueDepth, 6);
  EXPECT_EQ(c.sampleRate, 48000);
  EXPECT_EQ(c.channelCount, 2);
  EXPECT_EQ(stream->filter().display.id, 1u);

  auto complete = picture(1280, 720);
  for (std::optional<int64_t> status :
       {std::optional<int64_t>(int64_t(FrameStatus::idle)), std::optional<int64_t>(int64_t(FrameStatus::blank)),
        std::optional<int64_t>(int64_t(FrameStatus::stopped)), std::optional<int64_t>()}) {
    ASSERT_TRUE(stream->pushScreen(picture(1280, 720), status));
  }
  ASSERT_TRUE(stream->pushScreen(complete));
  run();
  // Only the complete picture reaches the encoder, and it is the very same picture.
  ASSERT_EQ(encoded(), std::vector<platform::Picture*>{complete.get()});
  ASSERT_TRUE(encoders->last()->completeWithFrame());
  run();
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenCaptureTest, OfTwoQuickStartsOnlyTheSecondReportsOrDelivers) {
  auto capture = make();
  backend->setHolding(true);
  start(*capture, "first:");
  start(*capture, "second:");
  run();
  ASSERT_EQ(backend->held(), 2u);  // both content requests wait
  backend->releaseAll();
  run();
  // The first begin found a newer generation and ended without a word.
  ASSERT_EQ(backend->streams().size(), 1u);
  backend->releaseAll();  // the start
  run();
  auto stream = backend->lastStream();
  EXPECT_TRUE(stream->running());
  stream->pushScreen(picture(1280, 720));
  run();
  ASSERT_TRUE(encoders->last()->completeWithFrame());
  run();
  EXPECT_EQ(frames, std::vector<std::string>{"second:"});

  // The same with failing content: only the second start reports.
  backend->fail(Step::content, error(-1, "no content"));
  start(*capture, "third:");
  start(*capture, "fourth:");
  run();
  backend->releaseAll();
  run();
  EXPECT_EQ(errors, std::vector<std::string>{"fourth:captureFailed"});
}

TEST_F(ScreenCaptureTest, StopDuringTheBeginningInstallsNothing) {
  auto capture = make();
  backend->setHolding(true);
  start(*capture);
  run();
  capture->stop();
  backend->releaseAll();
  run();
  EXPECT_TRUE(backend->streams().empty());  // stopped before the content came

  start(*capture);
  run();
  backend->releaseOne();  // content: the stream is made and its start waits
  run();
  auto stream = backend->lastStream();
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->starts(), 1);
  capture->stop();
  backend->releaseAll();
  run();
  // Started after the stop: it is stopped again and shows nothing.
  EXPECT_FALSE(stream->running());
  EXPECT_GE(stream->stops(), 2);
  stream->pushScreen(picture(1280, 720));
  run();
  EXPECT_TRUE(encoded().empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenCaptureTest, PicturesAndStopsOfAnOldStreamAreIgnored) {
  auto capture = make();
  start(*capture);
  run();
  auto old = backend->lastStream();
  start(*capture);
  run();
  auto current = backend->lastStream();
  ASSERT_NE(old, current);
  EXPECT_FALSE(old->running());
  auto fromOld = picture(1280, 720);
  auto fromCurrent = picture(1280, 720);
  old->pushScreen(fromOld);
  current->pushScreen(fromCurrent);
  run();
  EXPECT_EQ(encoded(), std::vector<platform::Picture*>{fromCurrent.get()});
  old->stopWithError(error(-3817, "gone"));
  run();
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(log.contains("screen capture stopped"));
}

TEST_F(ScreenCaptureTest, EachErrorWordComesUnderItsRule) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::function<void(ScreenCapture&)> after;
    std::string word;
    const char* logLine;
  };
  const std::vector<Case> cases = {
      {"no permission", [this] { backend->setPermitted(false); }, {}, "screenRecordingDenied", nullptr},
      {"declined",
       [this] { backend->fail(Step::start, error(-3801, "declined")); },
       {},
       "screenRecordingDenied",
       "screen capture could not start: declined"},
      {"other start failure",
       [this] { backend->fail(Step::start, error(-3805, "busy")); },
       {},
       "captureFailed",
       "screen capture could not start: busy"},
      {"output refused",
       [this] { backend->fail(Step::addOutput, error(-3802, "no output")); },
       {},
       "captureFailed",
       "screen capture could not start: no output"},
      {"permission gone at start",
       [this] {
         backend->fail(Step::start, error(-3805, "refused"));
         backend->setHolding(true);
       },
       [this](ScreenCapture&) {
         backend->releaseOne();  // content
         run();
         backend->setPermitted(false);
         backend->releaseAll();
       },
       "screenRecordingDenied", nullptr},
      {"no display", [this] { backend->setDisplays({}); }, {}, "noDisplay", nullptr},
      {"user stopped",
       {},
       [this](ScreenCapture&) { backend->lastStream()->stopWithError(error(-3817, "ended")); },
       "stoppedByUser",
       "screen capture stopped: ended"},
      {"stopped otherwise",
       {},
       [this](ScreenCapture&) { backend->lastStream()->stopWithError(error(-3821, "lost")); },
       "captureStopped",
       "screen capture stopped: lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend = CaptureBackend::make();
    backend->setDisplays({CaptureBackend::display(1, 1920, 1080)});
    errors.clear();
    log.clear();
    auto capture = make();
    if (c.script) c.script();
    start(*capture);
    run();
    if (c.after) c.after(*capture);
    run();
    EXPECT_EQ(errors, std::vector<std::string>{c.word});
    if (c.logLine) {
      EXPECT_TRUE(log.contains(c.logLine));
    }
    if (std::string(c.name) == "no permission") {
      EXPECT_TRUE(backend->streams().empty());
    }
  }
}

TEST_F(ScreenCaptureTest, ChoosesTheSelectedDisplayElseOneThatMirrorsNothing) {
  auto mirror = CaptureBackend::display(5, 800, 600);
  mirror.mirrors = 6;
  auto plain = CaptureBackend::display(6, 1024, 768, 800);
  backend->setDisplays({mirror, plain});
  auto capture = make();
  start(*capture, "", {3840, 6, 30});
  run();
  EXPECT_EQ(backend->lastStream()->filter().display.id, 6u);
  EXPECT_EQ(backend->lastStream()->configuration().width, 1024);

  // A display with more pixels than points is captured at its pixel size.
  displays->add({7, {0, 0, 1512, 982}, false, 0});
  selection->select(7);
  auto retina = CaptureBackend::display(7, 3024, 1964);
  retina.frame = {0, 0, 1512, 982};
  retina.scale = 2;
  backend->setDisplays({plain, retina});
  start(*capture, "", {3840, 6, 30});
  run();
  EXPECT_EQ(backend->lastStream()->filter().display.id, 7u);
  EXPECT_EQ(backend->lastStream()->configuration().width, 3024);
  EXPECT_EQ(backend->lastStream()->configuration().height, 1964);
}

TEST_F(ScreenCaptureTest, HiddenWindowsThatAreListedAreLeftOut) {
  auto capture = make();
  capture->setHiddenWindows([] { return std::set<uint32_t>{11, 13}; });
  backend->setWindows({{10, {}}, {11, {}}, {12, {}}});
  start(*capture);
  run();
  EXPECT_EQ(backend->lastStream()->filter().excludedWindows, std::vector<uint32_t>{11});
}

TEST_F(ScreenCaptureTest, WaitsForAFittedVirtualDisplayToBeListed) {
  displays->add({9, {1920, 0, 1280, 800}, false, 0});
  selection->setFit(9, 1);
  ASSERT_EQ(selection->current(), 9u);
  auto capture = make();
  start(*capture);
  run();
  EXPECT_EQ(backend->contentRequests(), 1);
  EXPECT_TRUE(backend->streams().empty());
  timeline->advance(0.15);
  timeline->advance(0.15);
  EXPECT_EQ(backend->contentRequests(), 3);
  backend->setDisplays({CaptureBackend::display(1, 1920, 1080), CaptureBackend::display(9, 1280, 800, 1920)});
  timeline->advance(0.15);
  EXPECT_TRUE(log.contains("fit: the virtual display was listed for capture after 450 ms"));
  EXPECT_TRUE(log.contains("fit: capture wants 9, virtual 9, listed [1, 9], requested 0, main 1"));
  ASSERT_TRUE(backend->lastStream());
  EXPECT_EQ(backend->lastStream()->filter().display.id, 9u);

  // Never listed: after twenty tries the begin goes on with what is listed.
  log.clear();
  backend->setDisplays({CaptureBackend::display(1, 1920, 1080)});
  start(*capture);
  run();
  timeline->advance(3.01);
  EXPECT_TRUE(log.contains("fit: the virtual display was listed for capture after 3000 ms"));
  EXPECT_EQ(backend->lastStream()->filter().display.id, 1u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenCaptureTest, SoundTurnedOnWhileStartingIsSwitchedOnAfterTheStart) {
  auto capture = make();
  backend->setHolding(true);
  start(*capture);
  run();
  backend->releaseOne();  // content; the stream is made without sound
  run();
  auto stream = backend->lastStream();
  ASSERT_FALSE(stream->configuration().capturesAudio);
  std::vector<tavrin::AudioPacket> packets;
  capture->setAudio(128, [&](const tavrin::AudioPacket& p) { packets.push_back(p); });
  run();
  backend->releaseAll();  // the start
  run();
  backend->releaseAll();  // the reconfiguration
  EXPECT_TRUE(log.contains("audio capture on"));
  EXPECT_TRUE(stream->configuration().capturesAudio);
  EXPECT_EQ(stream->configuration().width, 1280);

  // Its sound is encoded; a failed switch reports captureFailed.
  stream->pushAudio(loud(0.5f, 1024));
  run();
  EXPECT_EQ(packets.size(), 1u);
  backend->setHolding(false);
  backend->fail(Step::updateConfiguration, error(-3802, "no switch"));
  capture->setAudio(0, nullptr);
  run();
  EXPECT_TRUE(log.contains("audio capture off"));
  EXPECT_TRUE(log.contains("audio switch failed: no switch"));
  EXPECT_EQ(errors, std::vector<std::string>{"captureFailed"});
}

TEST_F(ScreenCaptureTest, UpdateChangesTheRunningStreamInPlace) {
  auto capture = make();
  capture->update({640, 2, 10});  // nothing started: ignored
  start(*capture);
  run();
  auto stream = backend->lastStream();
  capture->update({640, 2, 10});
  run();
  EXPECT_EQ(backend->streams().size(), 1u);
  EXPECT_EQ(stream->configuration().width, 640);
  EXPECT_EQ(stream->configuration().height, 360);
  EXPECT_DOUBLE_EQ(stream->configuration().minimumFrameInterval, 0.1);
  backend->fail(Step::updateConfiguration, error(-3802, "rejected"));
  capture->update({960, 2, 10});
  EXPECT_TRUE(log.contains("capture update failed: rejected"));
  EXPECT_EQ(errors, std::vector<std::string>{"captureFailed"});
}

// ---- Sound side ----

class ScreenCaptureSoundTest : public ScreenCaptureTest {
 protected:
  std::shared_ptr<ScreenCapture> running(bool canTap) {
    auto capture = make(canTap);
    start(*capture);
    run();
    stream = backend->lastStream();
    return capture;
  }
  void onAudio(ScreenCapture& capture, int64_t kbps) {
    capture.setAudio(kbps, [this](const tavrin::AudioPacket& p) { packets.push_back(p); });
    run();
  }
  std::shared_ptr<platform::fake::CaptureStream> stream;
  std::vector<tavrin::AudioPacket> packets;
};

TEST_F(ScreenCaptureSoundTest, MutingIsOnUntilTheUserSaysOtherwise) {
  auto capture = running(true);
  EXPECT_TRUE(capture->muteMac());
  onAudio(*capture, 64);
  EXPECT_TRUE(log.contains("audio from the sound server's tap; this computer is muted"));
  EXPECT_TRUE(capture->mutesMac());
  EXPECT_FALSE(stream->configuration().capturesAudio);
}

TEST_F(ScreenCaptureSoundTest, MutingMovesTheSoundToTheTapAndBack) {
  auto capture = running(true);
  capture->setMuteMac(false);
  onAudio(*capture, 64);
  EXPECT_TRUE(log.contains("audio capture on"));
  EXPECT_TRUE(stream->configuration().capturesAudio);
  log.clear();

  capture->setMuteMac(true);
  run();
  EXPECT_TRUE(log.contains("audio from the sound server's tap; this computer is muted"));
  EXPECT_TRUE(log.contains("audio capture off"));
  EXPECT_TRUE(capture->mutesMac());
  EXPECT_TRUE(audioSystem->outputSilenced());
  EXPECT_EQ(muting, std::vector<bool>{true});
  EXPECT_FALSE(stream->configuration().capturesAudio);

  // While tapping, the stream's own sound is not encoded; the tap's is.
  stream->pushAudio(loud(0.5f, 2048));
  run();
  EXPECT_TRUE(packets.empty());
  platform::IOCycle cycle;
  cycle.buffers.push_back(loud(0.5f, 1024).buffers[0]);
  EXPECT_EQ(audioSystem->playCycle(cycle), 1u);
  run();
  EXPECT_EQ(packets.size(), 1u);

  // The default output changes, a thousand times in a row: once it has
  // stood still, the tap is made again once, the new one before the old one
  // goes, and the speakers stay silent throughout.
  const auto sinksBefore = audioSystem->calls().size();
  for (int i = 0; i < 1000; ++i) audioSystem->changeDefaultOutput();
  run();
  timeline->advance(CaptureSound::outputSettleSeconds / 2);
  EXPECT_FALSE(log.contains("audio output changed"));
  audioSystem->changeDefaultOutput();
  run();
  timeline->advance(CaptureSound::outputSettleSeconds);
  run();
  EXPECT_EQ(log.count("audio output changed; making the tap again"), 1u);
  EXPECT_TRUE(capture->mutesMac());
  EXPECT_TRUE(audioSystem->outputSilenced());
  const auto calls = audioSystem->calls();
  const std::vector<std::string> remake(calls.begin() + ptrdiff_t(sinksBefore), calls.end());
  auto at = [&](const std::string& prefix) {
    return std::find_if(remake.begin(), remake.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) -
           remake.begin();
  };
  EXPECT_EQ(std::count(remake.begin(), remake.end(), std::string("createSink")), 1);
  EXPECT_LT(at("redirectPlayback"), at("destroySink"));
  EXPECT_EQ(audioSystem->liveSinks(), 1u);
  // Only the new tap's sound counts.
  const auto delivered = packets.size();
  EXPECT_EQ(audioSystem->playCycle(cycle), 1u);
  run();
  EXPECT_EQ(packets.size(), delivered + 1);

  log.clear();
  capture->setMuteMac(false);
  run();
  EXPECT_TRUE(log.contains("audio tap stopped; this computer plays again"));
  EXPECT_TRUE(log.contains("audio capture on"));
  EXPECT_FALSE(capture->mutesMac());
  EXPECT_FALSE(audioSystem->outputSilenced());
  EXPECT_EQ(muting, (std::vector<bool>{true, false}));
}

TEST_F(ScreenCaptureSoundTest, ATapThatCannotBeMadeLeavesTheSoundWithTheStream) {
  audioSystem->failAt("createSink", 17);
  auto capture = running(true);
  capture->setMuteMac(true);
  run();
  onAudio(*capture, 64);
  EXPECT_TRUE(log.contains("audio tap failed: status(\"create the device\", 17)"));
  EXPECT_FALSE(capture->mutesMac());
  EXPECT_TRUE(muting.empty());
  EXPECT_TRUE(log.contains("audio capture on"));
  EXPECT_TRUE(stream->configuration().capturesAudio);

  // Without a tap-capable system the Mac is never muted.
  auto plain = running(false);
  plain->setMuteMac(true);
  onAudio(*plain, 64);
  EXPECT_FALSE(plain->mutesMac());
  EXPECT_TRUE(stream->configuration().capturesAudio);
}

TEST_F(ScreenCaptureSoundTest, PlayingStateFollowsTheSound) {
  auto capture = running(false);
  onAudio(*capture, 64);
  stream->pushAudio(loud());
  run();
  EXPECT_TRUE(log.contains("sound playing"));
  main->runDue();
  EXPECT_EQ(playing, std::vector<bool>{true});

  // Sound off while heard: quiet at once, and the stream stops capturing sound.
  capture->setAudio(0, nullptr);
  run();
  EXPECT_EQ(playing, (std::vector<bool>{true, false}));
  EXPECT_TRUE(log.contains("audio capture off"));
  EXPECT_FALSE(stream->configuration().capturesAudio);

  // No buffers at all for the hold time: the timer ends the playing state.
  onAudio(*capture, 64);
  stream->pushAudio(loud());
  run();
  timeline->advance(4);
  EXPECT_TRUE(log.contains("sound quiet (no buffers)"));
  EXPECT_EQ(playing, (std::vector<bool>{true, false, true, false}));

  // A buffer from a stream that is no longer current is not encoded.
  auto old = stream;
  start(*capture);
  run();
  const auto before = packets.size();
  old->pushAudio(loud(0.5f, 4096));
  run();
  EXPECT_EQ(packets.size(), before);
}

TEST_F(ScreenCaptureSoundTest, AStuckTapIsMadeAgainAtMostEveryThirtySeconds) {
  auto capture = running(true);
  capture->setMuteMac(true);
  onAudio(*capture, 64);
  ASSERT_TRUE(capture->mutesMac());
  platform::IOCycle cycle;
  cycle.buffers.push_back(loud(0.5f, 256).buffers[0]);
  auto taps = [&] {
    auto calls = audioSystem->calls();
    return std::count(calls.begin(), calls.end(), std::string("createSink"));
  };
  ASSERT_EQ(taps(), 1);
  // The first buffer is new; the 47th repeat after it counts as stuck. The
  // tap is made again without a hole: every buffer is delivered, the one
  // that tripped the watch too.
  const auto first = converters->record().framesTaken;
  for (int i = 0; i < 48; ++i) {
    audioSystem->playCycle(cycle);
    run();
  }
  EXPECT_EQ(log.count("the audio tap repeats the same sound; making it again"), 1u);
  EXPECT_EQ(taps(), 2);
  EXPECT_TRUE(capture->mutesMac());
  EXPECT_TRUE(audioSystem->outputSilenced());
  EXPECT_EQ(converters->record().framesTaken, first + 48 * 256);

  // Stuck again within 30 s: no line, no new tap, every buffer delivered.
  const auto before = converters->record().framesTaken;
  timeline->advance(10);
  for (int i = 0; i < 47 * 3; ++i) {
    audioSystem->playCycle(cycle);
    run();
  }
  EXPECT_EQ(log.count("the audio tap repeats the same sound"), 1u);
  EXPECT_EQ(taps(), 2);
  EXPECT_EQ(converters->record().framesTaken, before + 47 * 3 * 256);

  // After 30 s: one more remake, one more line.
  timeline->advance(30);
  for (int i = 0; i < 47; ++i) {
    audioSystem->playCycle(cycle);
    run();
  }
  EXPECT_EQ(log.count("the audio tap repeats the same sound; making it again"), 2u);
  EXPECT_EQ(taps(), 3);
}

// The new tap of a remake is made off the audio queue: the device leaving
// meanwhile leaves no tap behind and the speakers playing, and the old tap's
// sound is delivered until the new one has the streams.
TEST_F(ScreenCaptureSoundTest, ARemakeOutrunByTheDevicesLeavingLeavesNoTap) {
  auto capture = running(true);
  capture->setMuteMac(true);
  onAudio(*capture, 64);
  ASSERT_TRUE(capture->mutesMac());
  platform::IOCycle cycle;
  cycle.buffers.push_back(loud(0.5f, 1024).buffers[0]);
  size_t playedWhileMade = 0;
  audioSystem->beforeNextRedirect([&] {
    // Both taps record now; only the old one's sound counts yet.
    playedWhileMade = audioSystem->playCycle(cycle);
    capture->setMuteMac(false);
  });
  const auto before = packets.size();
  audioSystem->changeDefaultOutput();
  run();
  timeline->advance(CaptureSound::outputSettleSeconds);
  run();
  EXPECT_EQ(playedWhileMade, 2u);
  EXPECT_EQ(packets.size(), before + 1);
  EXPECT_FALSE(capture->mutesMac());
  EXPECT_FALSE(audioSystem->outputSilenced());
  EXPECT_EQ(audioSystem->liveSinks(), 0u);
  EXPECT_EQ(audioSystem->liveRecorders(), 0u);
}

TEST_F(ScreenCaptureSoundTest, StatisticsLineEveryFiveSeconds) {
  EXPECT_EQ(CaptureSound::statisticsLine(500, 0.0219, 0.5f), "audio capture: 500 callbacks, max gap 21ms, peak -6 dB");
  EXPECT_EQ(CaptureSound::statisticsLine(3, 0.0, 0.0f), "audio capture: 3 callbacks, max gap 0ms, peak -999 dB");
  EXPECT_EQ(CaptureSound::statisticsLine(1, 1.0, 1.0f), "audio capture: 1 callbacks, max gap 1000ms, peak 0 dB");

  auto capture = running(false);
  onAudio(*capture, 64);
  stream->pushAudio(loud(0.1f));
  run();  // opens the first window: no line
  EXPECT_EQ(log.count("audio capture: "), 0u);
  for (int i = 0; i < 4; ++i) {
    timeline->advance(1.25);
    stream->pushAudio(loud(0.1f));
    run();
  }
  // At 5 s: four buffers, gaps of 1250 ms, the peak of the buffers before.
  ASSERT_EQ(log.count("audio capture: "), 1u);
  EXPECT_TRUE(log.contains("audio capture: 4 callbacks, max gap 1250ms, peak -20 dB"));
}

// ---- Several displays side by side and live changes ----

class ScreenCaptureLiveTest : public ScreenCaptureTest {
 protected:
  void SetUp() override {
    ScreenCaptureTest::SetUp();
    displays->add({2, {1920, 0, 1920, 1080}, false, 0});
    backend->setDisplays({CaptureBackend::display(1, 1920, 1080), CaptureBackend::display(2, 1920, 1080, 1920)});
  }
  // A picture whose luma is `luma` everywhere.
  platform::PicturePtr filled(int width, int height, uint8_t luma) {
    auto p = picture(width, height);
    std::memset(p->data(0), luma, static_cast<size_t>(p->stride(0)) * p->height());
    return p;
  }
  // Both displays side by side at a longest edge of 1280: tiles of 640x360.
  std::shared_ptr<ScreenCapture> mosaic() {
    selection->select(DisplaySelection::all);
    auto capture = make();
    start(*capture);
    run();
    return capture;
  }
  static uint8_t lumaAt(const platform::Picture& p, int x, int y) {
    return p.data(0)[static_cast<size_t>(y) * p.stride(0) + x];
  }
};

TEST_F(ScreenCaptureLiveTest, MosaicStreamsEveryDisplayIntoOneCanvas) {
  auto capture = mosaic();
  EXPECT_TRUE(log.contains("showing 2 displays side by side: 1280x360"));
  auto streams = backend->streams();
  ASSERT_EQ(streams.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(streams[i]->running());
    EXPECT_EQ(streams[i]->filter().display.id, i + 1);
    EXPECT_EQ(streams[i]->configuration().width, 640);
    EXPECT_EQ(streams[i]->configuration().height, 360);
    EXPECT_EQ(streams[i]->hasAudioOutput(), i == 0);
  }

  // The second display has sent nothing yet: its half stays black.
  streams[0]->pushScreen(filled(640, 360, 200));
  run();
  ASSERT_EQ(encoded().size(), 1u);
  auto* canvas = encoded().back();
  EXPECT_EQ(canvas->width(), 1280);
  EXPECT_EQ(canvas->height(), 360);
  EXPECT_EQ(lumaAt(*canvas, 10, 10), 200);
  EXPECT_EQ(lumaAt(*canvas, 700, 10), 16);
  encoders->last()->completeWithFrame();
  capture->acknowledge();
  run();

  streams[1]->pushScreen(filled(640, 360, 90));
  run();
  ASSERT_EQ(encoded().size(), 2u);
  EXPECT_EQ(lumaAt(*encoded().back(), 10, 359), 200);
  EXPECT_EQ(lumaAt(*encoded().back(), 1279, 0), 90);

  // Either stream stopping by itself ends the whole mosaic.
  streams[1]->stopWithError(error(-3802, "gone"));
  EXPECT_FALSE(streams[0]->running());
  EXPECT_EQ(errors, std::vector<std::string>{"captureStopped"});
}

TEST_F(ScreenCaptureLiveTest, MosaicSoundComesFromTheFirstStreamOnly) {
  selection->select(DisplaySelection::all);
  auto capture = make();
  backend->setHolding(true);
  start(*capture);
  run();
  backend->releaseOne();  // content: streams made without sound
  run();
  capture->setAudio(128, [](const tavrin::AudioPacket&) {});
  run();
  backend->releaseAll();  // first start
  run();
  backend->releaseAll();  // second start, then the switch
  run();
  backend->releaseAll();
  auto streams = backend->streams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_TRUE(log.contains("audio capture on"));
  EXPECT_TRUE(streams[0]->configuration().capturesAudio);
  EXPECT_EQ(streams[0]->configuration().width, 640);
  EXPECT_EQ(streams[1]->configurations().size(), 1u);
  EXPECT_FALSE(streams[1]->configuration().capturesAudio);
}

TEST_F(ScreenCaptureLiveTest, AMosaicThatCannotStartStopsWhatRunsBeforeReporting) {
  selection->select(DisplaySelection::all);
  auto capture = make();
  backend->setHolding(true);
  start(*capture);
  run();
  backend->releaseOne();  // content
  run();
  backend->fail(Step::start, error(-3802, "no second"));
  backend->releaseOne();  // the first stream runs; the second cannot
  run();
  auto streams = backend->streams();
  ASSERT_EQ(streams.size(), 2u);
  ASSERT_TRUE(streams[0]->running());
  EXPECT_TRUE(errors.empty());
  backend->releaseAll();
  run();
  EXPECT_FALSE(streams[0]->running());
  EXPECT_EQ(streams[0]->stops(), 1);
  EXPECT_TRUE(log.contains("screen capture could not start: no second"));
  EXPECT_EQ(errors, std::vector<std::string>{"captureFailed"});
  // Its frames no longer reach the pipeline.
  streams[0]->pushScreen(filled(640, 360, 200));
  run();
  EXPECT_TRUE(encoded().empty());
}

TEST_F(ScreenCaptureLiveTest, UpdateRestartsAMosaic) {
  auto capture = mosaic();
  auto old = backend->streams();
  capture->update({640, 2, 10});
  run();
  auto streams = backend->streams();
  ASSERT_EQ(streams.size(), 4u);
  EXPECT_FALSE(old[0]->running());
  EXPECT_FALSE(old[1]->running());
  EXPECT_EQ(streams[2]->configuration().width, 320);
  EXPECT_DOUBLE_EQ(streams[3]->configuration().minimumFrameInterval, 0.1);
  old[0]->pushScreen(filled(640, 360, 200));
  run();
  EXPECT_TRUE(encoded().empty());
  streams[3]->pushScreen(filled(320, 180, 90));
  run();
  ASSERT_EQ(encoded().size(), 1u);
  EXPECT_EQ(encoded().back()->width(), 640);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScreenCaptureLiveTest, UpdateWhileBeginningIsUsedByTheBeginAndAfterStopIsIgnored) {
  auto capture = make();
  backend->setHolding(true);
  start(*capture);
  run();
  capture->update({640, 2, 10});
  backend->releaseAll();
  run();
  EXPECT_EQ(backend->lastStream()->configurations().front().width, 640);
  capture->stop();
  capture->update({1920, 2, 10});
  backend->setHolding(false);
  run();
  EXPECT_EQ(backend->streams().size(), 1u);
  EXPECT_EQ(backend->lastStream()->configurations().size(), 1u);
}

TEST_F(ScreenCaptureLiveTest, SwitchDisplayAnswersFalseWhileShowingAllOrBeginning) {
  std::vector<bool> answers;
  auto answer = [&](bool switched) { answers.push_back(switched); };
  auto capture = mosaic();
  capture->switchDisplay(answer);
  // Showing all, and a mosaic, refuse at once.
  selection->select(2);
  capture->switchDisplay(answer);
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));

  backend->setHolding(true);
  start(*capture);
  run();
  capture->switchDisplay(answer);  // beginning
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
  backend->setHolding(false);
  backend->releaseAll();
  run();
  EXPECT_FALSE(log.contains("display switch"));
}

TEST_F(ScreenCaptureLiveTest, SwitchDisplayChangesTheRunningStreamInPlace) {
  displays->add({2, {1920, 0, 2560, 1440}, false, 0});
  backend->setDisplays({CaptureBackend::display(1, 1920, 1080), CaptureBackend::display(2, 2560, 1440, 1920)});
  std::vector<bool> answers;
  auto answer = [&](bool switched) { answers.push_back(switched); };
  auto capture = make();
  start(*capture, "", {2560, 6, 30});
  run();
  auto stream = backend->lastStream();
  stream->pushScreen(filled(1920, 1080, 100));
  run();
  encoders->last()->completeWithFrame();
  capture->acknowledge();
  run();

  selection->select(2);
  capture->switchDisplay(answer);
  run();
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(backend->streams().size(), 1u);
  EXPECT_EQ(stream->filter().display.id, 2u);
  EXPECT_EQ(stream->configuration().width, 2560);
  EXPECT_EQ(stream->configuration().height, 1440);
  EXPECT_TRUE(log.contains("display switched without restarting: 2560x1440"));
  stream->pushScreen(filled(2560, 1440, 100));
  run();
  ASSERT_EQ(encoded().size(), 2u);
  EXPECT_TRUE(encoders->last()->requests().back().forceKey);

  // A display the content does not list: false, no line.
  log.clear();
  displays->add({3, {0, 1080, 800, 600}, false, 0});
  selection->select(3);
  capture->switchDisplay(answer);
  run();
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  EXPECT_FALSE(log.contains("display switch"));

  // The stream refuses the new filter.
  selection->select(1);
  backend->fail(Step::updateFilter, error(-3802, "no filter"));
  capture->switchDisplay(answer);
  run();
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(log.contains("display switch failed: no filter"));
  EXPECT_TRUE(errors.empty());
}

// The device's session waits for the answer before it switches again: a
// switch answers exactly once, also when its capture stops or goes away
// while the switch waits for the framework, and then changes nothing.
TEST_F(ScreenCaptureLiveTest, ASwitchOutlivedByItsCaptureAnswersFalseOnceAndChangesNothing) {
  std::vector<bool> answers;
  auto answer = [&](bool switched) { answers.push_back(switched); };
  auto capture = make();
  start(*capture);
  run();
  auto stream = backend->lastStream();
  selection->select(2);
  backend->setHolding(true);
  capture->switchDisplay(answer);
  run();  // the switch waits for the content
  capture->stop();
  backend->releaseAll();
  run();
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(stream->filter().display.id, 1u);

  backend->setHolding(false);
  selection->select(1);
  start(*capture);
  run();
  stream = backend->lastStream();
  selection->select(2);
  backend->setHolding(true);
  capture->switchDisplay(answer);
  run();
  std::weak_ptr<ScreenCapture> gone = capture;
  capture.reset();
  ASSERT_TRUE(gone.expired());
  backend->releaseAll();
  run();
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  EXPECT_EQ(stream->filter().display.id, 1u);
}

TEST_F(ScreenCaptureLiveTest, RefreshGivesEveryRunningStreamTheCurrentHiddenWindows) {
  std::set<uint32_t> hidden;
  int calls = 0;
  auto capture = make();
  capture->setHiddenWindows([&] { return hidden; });
  backend->setWindows({{10, {}}, {11, {}}, {12, {}}});

  capture->refreshHiddenWindows([&] { ++calls; });  // nothing captures
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(log.contains("capture leaves out"));

  selection->select(DisplaySelection::all);
  start(*capture);
  run();
  hidden = {11, 12, 99};  // 99 is not on screen: not named in a filter
  capture->refreshHiddenWindows([&] { ++calls; });
  run();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(log.contains("capture leaves out 3 window(s)"));
  for (auto& stream : backend->streams()) {
    EXPECT_EQ(stream->filters().size(), 2u);
    EXPECT_EQ(stream->filter().excludedWindows, (std::vector<uint32_t>{11, 12}));
  }

  // A refused filter ends the refresh at the first stream.
  backend->fail(Step::updateFilter, error(-3802, "refused"));
  capture->refreshHiddenWindows([&] { ++calls; });
  run();
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(log.contains("capture filter update failed: refused"));
  EXPECT_EQ(backend->streams()[1]->filters().size(), 2u);
}

TEST_F(ScreenCaptureLiveTest, DrawPointerTakesEffectAtTheNextChange) {
  cursor->setLocation(platform::ScreenPoint{100, 100});
  auto capture = make();
  start(*capture);
  run();
  timeline->advance(0.5);
  const int reads = cursor->cursorReads();
  EXPECT_GT(reads, 0);
  capture->drawPointer(false);
  timeline->advance(0.5);
  EXPECT_GT(cursor->cursorReads(), reads);  // still watched
  capture->update({1280, 6, 30});
  run();
  const int after = cursor->cursorReads();
  timeline->advance(0.5);
  EXPECT_EQ(cursor->cursorReads(), after);
}

}  // namespace screen_capture_test
}  // namespace qel
