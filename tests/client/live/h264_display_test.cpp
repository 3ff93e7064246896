#include "client/h264_display.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fake/video_renderer.h"
#include "platform/linux/libav_video_renderer.h"
#include "tests/support/h264_file.h"

namespace tavrin::client {
namespace h264_display_test {

using platform::VideoRenderer;

VideoFrame frame(bool key, std::vector<Bytes> sets = {{0x67, 1}, {0x68, 2}}, Bytes payload = {0, 0, 0, 1, 0x65}) {
  VideoFrame f;
  f.isKey = key;
  if (key) f.parameterSets = std::move(sets);
  f.payload = std::move(payload);
  return f;
}

struct FakeDisplay : ::testing::Test {
  std::shared_ptr<platform::fake::VideoRenderer> renderer = std::make_shared<platform::fake::VideoRenderer>();
  H264Display display{renderer};
  int requests = 0;
  void SetUp() override {
    display.onNeedKeyFrame = [this] { ++requests; };
  }
};

TEST_F(FakeDisplay, DeltaFramesWithoutAFormatAskForAKeyFrameEachUntilOneWorks) {
  display.enqueue(frame(false));
  display.enqueue(frame(false));
  EXPECT_EQ(requests, 2);
  EXPECT_TRUE(renderer->samples().empty());

  display.enqueue(frame(true));
  display.enqueue(frame(false));
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(renderer->samples().size(), 2u);

  display.reset();
  display.enqueue(frame(false));
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(renderer->samples().size(), 2u);
}

TEST_F(FakeDisplay, KeyFramesThatMakeNoFormatAreDroppedAndAskAgain) {
  for (auto sets : {std::vector<Bytes>{}, std::vector<Bytes>{{0x67}, {}}}) {
    display.enqueue(frame(true, sets));
  }
  EXPECT_EQ(requests, 2);
  EXPECT_TRUE(renderer->samples().empty());
  EXPECT_TRUE(display.waitingForKeyFrame());
}

TEST_F(FakeDisplay, TheSameSetsReuseTheFormatAndNewSetsBuildOne) {
  display.enqueue(frame(true));
  display.enqueue(frame(true));
  EXPECT_EQ(renderer->formatsMade(), 1);
  EXPECT_EQ(renderer->samples()[0].format, renderer->samples()[1].format);

  display.enqueue(frame(true, {{0x67, 9}, {0x68, 2}}));
  EXPECT_EQ(renderer->formatsMade(), 2);
  EXPECT_NE(renderer->samples()[2].format, renderer->samples()[1].format);
}

TEST_F(FakeDisplay, AFailedOrStuckRendererIsResetAndAKeyFrameRestartsAtOnce) {
  for (bool failed : {true, false}) {
    display.enqueue(frame(true));
    if (failed)
      renderer->setStatus(VideoRenderer::Status::failed);
    else
      renderer->setRequiresFlush(true);
    const int flushes = renderer->flushes();
    const size_t shown = renderer->samples().size();

    display.enqueue(frame(true));
    EXPECT_EQ(renderer->flushes(), flushes + 1);
    EXPECT_EQ(renderer->samples().size(), shown + 1);
    EXPECT_EQ(requests, 0);
  }
  renderer->setStatus(VideoRenderer::Status::failed);
  display.enqueue(frame(false));
  EXPECT_EQ(requests, 1);
}

TEST_F(FakeDisplay, AnEmptyPayloadIsDroppedWithoutAsking) {
  display.enqueue(frame(true, {{0x67}, {0x68}}, {}));
  display.enqueue(frame(false, {}, {}));
  EXPECT_TRUE(renderer->samples().empty());
  EXPECT_EQ(requests, 0);
  display.enqueue(frame(false));
  EXPECT_EQ(renderer->samples().size(), 1u);
}

// The real decoder, fed by the host's encoder settings (a stream kept with
// the tests: 320 x 240 with key frames at 0, 4 and 7).
std::vector<VideoFrame> movingStream() {
  return test::readH264File(test::testDataPath("moving_320x240.h264"), 320, 240);
}

struct DecodedDisplay : ::testing::Test {
  std::shared_ptr<VideoRenderer> renderer = platform::linux::LibavVideoRendererFactory().make();
  H264Display display{renderer};
  int requests = 0;
  void SetUp() override {
    display.onNeedKeyFrame = [this] { ++requests; };
  }
};

// The moving box of the test picture is drawn at luma 200.
void expectBoxOf(const platform::Picture& picture, int index) {
  const int x = (index * 17) % (picture.width() - 64) + 32;
  const int y = (index * 7) % (picture.height() - 64) + 32;
  EXPECT_NEAR(picture.data(0)[y * picture.stride(0) + x], 200, 12) << "frame " << index;
}

TEST_F(DecodedDisplay, ShowsEachFrameOfARealStream) {
  auto frames = movingStream();
  ASSERT_GE(frames.size(), 8u);
  frames.resize(8);
  EXPECT_EQ(display.displayedPixelBuffer(), nullptr);
  for (size_t i = 0; i < frames.size(); ++i) {
    display.enqueue(frames[i]);
    auto picture = display.displayedPixelBuffer();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 320);
    EXPECT_EQ(picture->height(), 240);
    expectBoxOf(*picture, static_cast<int>(i));
  }
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(renderer->status(), VideoRenderer::Status::rendering);
}

TEST_F(DecodedDisplay, AJoinMidStreamWaitsForTheNextKeyFrame) {
  const auto frames = movingStream();
  ASSERT_GE(frames.size(), 6u);
  for (int i = 1; i < 4; ++i) display.enqueue(frames[static_cast<size_t>(i)]);
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(display.displayedPixelBuffer(), nullptr);
  display.enqueue(frames[4]);
  display.enqueue(frames[5]);
  auto picture = display.displayedPixelBuffer();
  ASSERT_NE(picture, nullptr);
  expectBoxOf(*picture, 5);
}

TEST_F(DecodedDisplay, ABrokenFrameFailsTheRendererAndTheNextKeyFrameRecovers) {
  const auto frames = movingStream();
  ASSERT_GE(frames.size(), 8u);
  display.enqueue(frames[4]);
  // A length prefix that runs past the end of the payload.
  auto broken = frames[5];
  broken.payload[0] = 0x7f;
  display.enqueue(broken);
  EXPECT_EQ(renderer->status(), VideoRenderer::Status::failed);

  display.enqueue(frames[6]);  // delta after the failure: reset, then a request
  EXPECT_EQ(requests, 1);
  display.enqueue(frames[7]);
  EXPECT_EQ(renderer->status(), VideoRenderer::Status::rendering);
  auto picture = display.displayedPixelBuffer();
  ASSERT_NE(picture, nullptr);
  expectBoxOf(*picture, 7);
}

TEST_F(DecodedDisplay, ANewSizeTakesEffectWithItsKeyFrame) {
  display.enqueue(movingStream()[0]);
  display.enqueue(test::readH264File(test::testDataPath("moving_640x360.h264"), 640, 360)[0]);
  auto picture = display.displayedPixelBuffer();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width(), 640);
  EXPECT_EQ(picture->height(), 360);
  EXPECT_EQ(requests, 0);
}

}  // namespace h264_display_test
}  // namespace tavrin::client
