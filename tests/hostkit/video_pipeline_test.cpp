#include "hostkit/stream/video_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/video_encoder.h"

namespace qel {
namespace video_pipeline_test {

using platform::EncodeDropped;
using platform::EncodeFailed;
using platform::PicturePtr;
using tavrin::VideoFrame;

constexpr int W = 64;
constexpr int H = 36;

class VideoPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pipeline->setOnFrame([this](const VideoFrame& frame) {
      frames.push_back(frame);
      times.push_back(clock->uptime());
      if (autoAck) pipeline->acknowledge();
    });
    configure();
  }

  void configure(int width = W, int height = H) {
    pipeline->configure(width, height, tavrin::StreamConfig{1920, 6.0, 30});
    queue->runDue();
  }

  // A picture whose first luma byte names it.
  PicturePtr picture(uint8_t name, int width = W, int height = H) {
    PicturePtr p = platform::Picture::make(width, height);
    std::memset(p->data(0), 100, static_cast<size_t>(p->stride(0)) * p->height());
    std::memset(p->data(1), 128, static_cast<size_t>(p->stride(1)) * p->planeHeight(1));
    p->data(0)[0] = name;
    return p;
  }
  void submit(uint8_t name) {
    pipeline->submit(picture(name));
    queue->runDue();
  }
  std::shared_ptr<platform::fake::VideoEncoder> encoder() { return encoders->last(); }
  // Completes the encode at the encoder as the encoder would, and lets the pipeline see it.
  void completeFrame() {
    ASSERT_TRUE(encoder()->completeWithFrame());
    queue->runDue();
  }
  uint8_t nameOf(const platform::fake::VideoEncoder::Request& request) { return request.picture->data(0)[0]; }
  std::vector<uint8_t> encodedNames() {
    std::vector<uint8_t> names;
    for (auto& encoderMade : encoders->encoders()) {
      for (auto& request : encoderMade->requests()) names.push_back(nameOf(request));
    }
    return names;
  }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make(100);
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.video", timeline);
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<platform::fake::VideoEncoderFactory> encoders =
      std::make_shared<platform::fake::VideoEncoderFactory>();
  std::shared_ptr<VideoPipeline> pipeline = std::make_shared<VideoPipeline>(queue, clock, encoders);
  std::vector<VideoFrame> frames;
  std::vector<double> times;
  bool autoAck = false;
};

TEST_F(VideoPipelineTest, OnlyTheNewestWaitingPictureIsEncoded) {
  submit(1);
  submit(2);
  submit(3);
  submit(4);
  EXPECT_EQ(encodedNames(), (std::vector<uint8_t>{1}));
  completeFrame();
  EXPECT_EQ(encodedNames(), (std::vector<uint8_t>{1, 4}));
  completeFrame();
  ASSERT_EQ(frames.size(), 2u);
  // The first frame of a stream is a key frame with its parameter sets; numbering starts at 1.
  EXPECT_TRUE(frames[0].isKey);
  EXPECT_EQ(frames[0].parameterSets.size(), 2u);
  EXPECT_EQ(frames[0].seq, 1u);
  EXPECT_EQ(frames[0].width, W);
  EXPECT_EQ(frames[0].height, H);
  EXPECT_FALSE(frames[1].isKey);
  EXPECT_TRUE(frames[1].parameterSets.empty());
  EXPECT_EQ(frames[1].seq, 2u);
  EXPECT_EQ(encoders->attempts().front(), (platform::EncoderSettings{W, H, 6.0, 30}));
}

TEST_F(VideoPipelineTest, StillScreenGetsThreeRefinementsThenRests) {
  encoders->setAutoComplete(true);
  configure();
  autoAck = true;
  submit(1);
  queue->advance(5);
  ASSERT_EQ(frames.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], 0.3, 1e-9);
    EXPECT_EQ(frames[i].seq, frames[i - 1].seq + 1);
    EXPECT_FALSE(frames[i].isKey);
  }
  EXPECT_EQ(encodedNames(), (std::vector<uint8_t>{1, 1, 1, 1}));

  // A new picture between passes drops the remaining ones and starts the count again.
  submit(2);
  queue->advance(0.3);
  submit(3);
  queue->advance(5);
  EXPECT_EQ(encodedNames(), (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 3, 3, 3, 3}));
}

TEST_F(VideoPipelineTest, StalledGateRestartsWithAKeyFrameAfterItsTimeout) {
  tavrin::LogCapture log;
  encoders->setAutoComplete(true);
  configure();
  submit(1);
  submit(2);
  submit(3);  // two in flight, no acknowledgement: waits
  EXPECT_EQ(frames.size(), 2u);
  queue->advance(3.04);
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_FALSE(log.contains("no acknowledgement"));
  queue->advance(0.01);
  EXPECT_TRUE(log.contains("no acknowledgement from the phone; restarting with a key frame"));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[2].isKey);
  EXPECT_EQ(encodedNames().back(), 3);
}

TEST_F(VideoPipelineTest, ReconfigurationIgnoresTheOldEncodeAndSwallowsStaleAcknowledgements) {
  submit(1);
  completeFrame();  // sent, not acknowledged
  submit(2);        // at the encoder
  auto old = encoder();
  configure();
  EXPECT_TRUE(old->invalidated());
  ASSERT_TRUE(old->completeWithFrame());  // its late result
  queue->runDue();
  EXPECT_EQ(frames.size(), 1u);

  encoders->setAutoComplete(true);
  configure();  // frame 1's acknowledgement is still to come across both reconfigurations
  submit(3);
  submit(4);
  submit(5);  // gate full
  EXPECT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[1].isKey);
  pipeline->acknowledge();  // for frame 1, from before the reset: swallowed
  queue->runDue();
  EXPECT_EQ(frames.size(), 3u);
  pipeline->acknowledge();
  queue->runDue();
  EXPECT_EQ(frames.size(), 4u);
}

TEST_F(VideoPipelineTest, KeyFrameRequestsResendTheLastPicture) {
  encoders->setAutoComplete(true);
  configure();
  autoAck = true;
  pipeline->requestKeyFrame();  // nothing seen yet: only marks the next frame
  queue->runDue();
  EXPECT_TRUE(encodedNames().empty());
  submit(1);
  submit(2);
  pipeline->requestKeyFrame();
  queue->runDue();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(encodedNames(), (std::vector<uint8_t>{1, 2, 2}));
  EXPECT_TRUE(frames[0].isKey);
  EXPECT_FALSE(frames[1].isKey);
  EXPECT_TRUE(frames[2].isKey);
}

TEST_F(VideoPipelineTest, AFloodOfConfigurationsEndsAtTheLastWithOneEncoder) {
  const size_t before = encoders->attempts().size();
  for (int i = 1; i <= 2000; ++i) pipeline->configure(W + 2 * (i % 7), H, tavrin::StreamConfig{1920, 1.0 + i, 30});
  queue->runDue();
  ASSERT_EQ(encoders->attempts().size(), before + 1);
  EXPECT_EQ(encoders->attempts().back(), (platform::EncoderSettings{W + 2 * (2000 % 7), H, 2001.0, 30}));
  pipeline->submit(picture(1, W + 2 * (2000 % 7), H));
  queue->runDue();
  completeFrame();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].isKey);
}

TEST_F(VideoPipelineTest, KeyFrameRequestsBeforeTheKeyFrameIsOutAreOne) {
  autoAck = true;
  submit(1);
  completeFrame();
  submit(2);  // at the encoder while the requests come
  for (int i = 0; i < 10000; ++i) pipeline->requestKeyFrame();
  queue->runDue();
  completeFrame();
  completeFrame();  // picture 2 again, as the key frame asked for
  submit(3);
  completeFrame();
  EXPECT_EQ(encoder()->waiting(), 0u);
  EXPECT_EQ(encodedNames(), (std::vector<uint8_t>{1, 2, 2, 3}));
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_FALSE(frames[1].isKey);
  EXPECT_TRUE(frames[2].isKey);
  EXPECT_FALSE(frames[3].isKey);
  // Once it is out, the next requests ask for one more.
  for (int i = 0; i < 10000; ++i) pipeline->requestKeyFrame();
  queue->runDue();
  completeFrame();
  EXPECT_EQ(encoder()->waiting(), 0u);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[4].isKey);
}

TEST_F(VideoPipelineTest, FailuresAndDropsAreRecoveredWithoutANewPicture) {
  tavrin::LogCapture log;
  autoAck = true;
  submit(1);
  ASSERT_TRUE(encoder()->complete(EncodeFailed{-5}));
  queue->runDue();
  EXPECT_TRUE(log.contains("encode failed: -5"));
  EXPECT_TRUE(encoder()->invalidated());
  EXPECT_EQ(encoders->encoders().size(), 1u);
  queue->advance(0.3);  // the last picture again, on a new encoder, as a key frame
  ASSERT_EQ(encoders->encoders().size(), 2u);
  ASSERT_EQ(encoder()->requests().size(), 1u);
  EXPECT_TRUE(encoder()->requests()[0].forceKey);
  // A dropped key frame is asked for again.
  ASSERT_TRUE(encoder()->complete(EncodeDropped{}));
  queue->advance(0.3);
  ASSERT_EQ(encoder()->requests().size(), 2u);
  EXPECT_TRUE(encoder()->requests()[1].forceKey);
  completeFrame();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].seq, 1u);  // failures and drops use no number
  EXPECT_TRUE(frames[0].isKey);
}

TEST_F(VideoPipelineTest, EncoderThatCannotBeMadeIsTriedAgainAtEachPicture) {
  tavrin::LogCapture log;
  encoders->failNext(2);
  configure();
  EXPECT_TRUE(log.contains("could not create the H.264 encoder (64x36)"));
  submit(1);  // second failure: the picture is dropped
  EXPECT_TRUE(encodedNames().empty());
  submit(2);
  EXPECT_EQ(encodedNames(), (std::vector<uint8_t>{2}));
  EXPECT_TRUE(encoder()->requests()[0].forceKey);
}

TEST_F(VideoPipelineTest, WrongSizesAndShutDownStreamsAreIgnored) {
  pipeline->submit(picture(1, W + 2, H));
  queue->runDue();
  EXPECT_TRUE(encodedNames().empty());
  pipeline->shutdown();
  queue->runDue();
  EXPECT_TRUE(encoder()->invalidated());
  submit(2);
  EXPECT_TRUE(encodedNames().empty());
  configure();
  submit(3);
  EXPECT_EQ(encodedNames(), (std::vector<uint8_t>{3}));
}

TEST_F(VideoPipelineTest, PointerIsDrawnIntoACopyAndMovesReencodeTheStillPicture) {
  encoders->setAutoComplete(true);
  configure();
  autoAck = true;
  auto white = std::make_shared<PointerShape>(PointerShape{2, 2, std::vector<uint8_t>(16, 255), 0, 0});
  PicturePtr captured = picture(1);
  pipeline->submit(captured);
  queue->runDue();
  pipeline->setPointer(white, {true, 10, 4});
  queue->runDue();
  auto requests = encoder()->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].picture, captured);  // no pointer: the captured picture itself
  const PicturePtr drawn = requests[1].picture;
  EXPECT_NE(drawn, captured);
  EXPECT_EQ(drawn->data(0)[4 * drawn->stride(0) + 10], 235);
  EXPECT_EQ(captured->data(0)[4 * captured->stride(0) + 10], 100);

  // The same pointer again, or a pointer that stays hidden, costs no frame.
  pipeline->setPointer(std::make_shared<PointerShape>(*white), {true, 10, 4});
  queue->runDue();
  EXPECT_EQ(encoder()->requests().size(), 2u);
  pipeline->setPointer(white, {false, 0, 0});  // hiding it redraws once
  queue->runDue();
  EXPECT_EQ(encoder()->requests().size(), 3u);
  EXPECT_EQ(encoder()->requests()[2].picture, captured);
  pipeline->setPointer(nullptr, {false, 0, 0});
  queue->runDue();
  EXPECT_EQ(encoder()->requests().size(), 3u);
}

TEST(VideoPipelineOutputSize, ScalesDownToEvenSides) {
  struct Case {
    int width, height;
    int64_t maxEdge;
    std::pair<int, int> size;
  };
  for (const Case& c :
       {Case{2940, 1912, 1920, {1920, 1248}}, Case{1080, 1920, 1000, {562, 1000}}, Case{1000, 250, 500, {500, 126}},
        Case{1921, 1081, 0, {1920, 1080}}, Case{1920, 1080, 2560, {1920, 1080}}, Case{100, 1, 50, {50, 2}},
        Case{3, 3, 0, {2, 2}}, Case{0, -5, 0, {2, 2}}, Case{1000, 1000, 501, {500, 500}}}) {
    EXPECT_EQ(VideoPipeline::outputSize(c.width, c.height, c.maxEdge), c.size)
        << c.width << "x" << c.height << " " << c.maxEdge;
  }
}

}  // namespace video_pipeline_test
}  // namespace qel
