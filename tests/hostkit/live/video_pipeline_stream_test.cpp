#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/asio_queue.h"
#include "core/clock.h"
#include "hostkit/stream/video_pipeline.h"
#include "platform/linux/x264_video_encoder.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/moving_picture.h"
#include "tests/support/wait.h"

namespace qel {
namespace video_pipeline_stream_test {

// The pipeline on a real queue with the real encoder: what a device receives
// decodes, frame by frame, with the pointer in it.
TEST(VideoPipelineStream, DeviceDecodesEveryFrameWithThePointerDrawn) {
  constexpr int W = 320;
  constexpr int H = 240;
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto clock = std::make_shared<tavrin::SystemClock>();
  auto pipeline = std::make_shared<VideoPipeline>(tavrin::AsioQueue::make(pool, VideoPipeline::queueLabel), clock,
                                                  std::make_shared<platform::linux::X264VideoEncoderFactory>(clock));
  std::mutex mutex;
  std::vector<tavrin::VideoFrame> frames;
  pipeline->setOnFrame([&](const tavrin::VideoFrame& frame) {
    {
      std::lock_guard lock(mutex);
      frames.push_back(frame);
    }
    pipeline->acknowledge();  // the device acknowledges what it receives
  });
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return frames.size();
  };
  pipeline->configure(W, H, tavrin::StreamConfig{1920, 2.0, 30});
  // A white 16x16 square as the pointer, at (100, 60).
  pipeline->setPointer(
      std::make_shared<PointerShape>(PointerShape{16, 16, std::vector<uint8_t>(16 * 16 * 4, 255), 0, 0}),
      {true, 100, 60});
  auto pictures = platform::PicturePool::make(W, H);
  for (int i = 0; i < 20; ++i) {
    auto picture = pictures->take();
    tavrin::test::paintMovingPicture(*picture, i);
    const size_t before = count();
    pipeline->submit(picture);
    ASSERT_TRUE(tavrin::test::waitUntil([&] { return count() > before; }));
  }
  pipeline->shutdown();
  // Once the shutdown has run, no further frame comes.
  std::atomic<bool> quiet = false;
  pipeline->queue()->post([&] { quiet = true; });
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return quiet.load(); }));
  pool->stop();

  tavrin::test::H264Decoder decoder;
  ASSERT_TRUE(frames.front().isKey);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i];
    EXPECT_EQ(frame.seq, i + 1);
    EXPECT_EQ(frame.isKey, i == 0);
    EXPECT_EQ(frame.width, W);
    const AVFrame* picture = decoder.decode(frame.parameterSets, frame.payload);
    ASSERT_TRUE(picture) << "frame " << i;
    ASSERT_EQ(picture->width, W);
    ASSERT_EQ(picture->height, H);
    // Inside the pointer the luma is near white (lossy coding), beside it the picture.
    EXPECT_GT(picture->data[0][68 * picture->linesize[0] + 108], 200);
  }
}

}  // namespace video_pipeline_stream_test
}  // namespace qel
