#include "platform/synthetic_capture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/manual_queue.h"
#include "core/sound_activity.h"
#include "platform/linux/environment.h"

namespace platform {
namespace synthetic_capture_test {

class SyntheticCaptureTest : public ::testing::Test {
 protected:
  std::shared_ptr<CaptureStream> startStream(StreamConfiguration c) {
    auto content = std::optional<ShareableContent>();
    backend->shareableContent([&](CaptureResult<ShareableContent> r) { content = r.value; });
    EXPECT_TRUE(content && content->displays.size() == 1);
    auto stream = backend->makeStream({content->displays.at(0), {}}, c, {});
    EXPECT_FALSE(
        stream->addScreenOutput(queue, [this](CaptureStream&, const ScreenSample& s) { screens.push_back(s); }));
    EXPECT_FALSE(
        stream->addAudioOutput(queue, [this](CaptureStream&, const tavrin::AudioBuffer& b) { sounds.push_back(b); }));
    std::optional<CaptureError> error{CaptureError{}};
    stream->start([&](std::optional<CaptureError> e) { error = e; });
    EXPECT_FALSE(error);
    return stream;
  }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make(10);
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("outputs", timeline);
  std::shared_ptr<SyntheticCaptureBackend> backend =
      SyntheticCaptureBackend::make(tavrin::ManualQueue::make("ticker", timeline),
                                    std::make_shared<tavrin::ManualClock>(timeline), {7, 1920, 1080, 440, nullptr});
  std::vector<ScreenSample> screens;
  std::vector<tavrin::AudioBuffer> sounds;
};

TEST_F(SyntheticCaptureTest, DrawsAMovingPictureAtTheConfiguredSizeAndRate) {
  StreamConfiguration c;
  c.width = 64;
  c.height = 36;
  c.minimumFrameInterval = 0.1;
  auto stream = startStream(c);
  timeline->advance(0.25);
  ASSERT_EQ(screens.size(), 2u);
  for (const auto& s : screens) {
    EXPECT_EQ(s.status, int64_t(FrameStatus::complete));
    EXPECT_EQ(s.picture->width(), 64);
    EXPECT_EQ(s.picture->height(), 36);
  }
  // Consecutive pictures differ.
  const auto& a = *screens[0].picture;
  const auto& b = *screens[1].picture;
  EXPECT_NE(std::memcmp(a.data(0), b.data(0), size_t(a.stride(0)) * a.height()), 0);
  // No sound unless the configuration asks for it.
  EXPECT_TRUE(sounds.empty());

  c.width = 32;
  c.height = 18;
  c.capturesAudio = true;
  stream->updateConfiguration(c, [](std::optional<CaptureError> e) { EXPECT_FALSE(e); });
  timeline->advance(0.1);
  EXPECT_EQ(screens.back().picture->width(), 32);
  ASSERT_EQ(sounds.size(), 10u);  // 10 ms each
  EXPECT_EQ(sounds[0].frames, SyntheticSound::framesPerBuffer);
  EXPECT_NEAR(tavrin::SoundActivity::peak(sounds[0]), SyntheticSound::toneLevel, 0.01);

  stream->stop({});
  const auto seen = screens.size();
  timeline->advance(1);
  EXPECT_EQ(screens.size(), seen);
}

TEST(LinuxEnvironmentCapture, UnreachableDisplayGivesTheSyntheticScreen) {
  linux::Environment environment(Paths::under("/nonexistent/tavrin-test"), "/nonexistent/socket:0");
  auto backend = environment.captureBackend();
  EXPECT_TRUE(std::dynamic_pointer_cast<SyntheticCaptureBackend>(backend));
  EXPECT_EQ(environment.captureBackend(), backend);
}

}  // namespace synthetic_capture_test
}  // namespace platform
