#include "platform/linux/x264_video_encoder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "core/h264_units.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/moving_picture.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace x264_video_encoder_test {

using tavrin::Bytes;

// Waits for each completion; counts how often it came.
struct Result {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<EncodeOutcome> outcome;
  int calls = 0;

  EncodeCompletion completion() {
    return [this](EncodeOutcome o) {
      std::lock_guard lock(mutex);
      outcome = std::move(o);
      ++calls;
      done.notify_all();
    };
  }
  EncodeOutcome wait() {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return outcome.has_value(); }));
    EncodeOutcome o = outcome.value_or(EncodeDropped{});
    outcome.reset();
    return o;
  }
};

class X264Encoder : public ::testing::Test {
 protected:
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  X264VideoEncoderFactory factory{std::make_shared<tavrin::ManualClock>(timeline)};

  EncodedFrame encodeFrame(VideoEncoder& encoder, const PicturePtr& picture, bool forceKey) {
    Result result;
    encoder.encode(picture, forceKey, result.completion());
    EncodeOutcome outcome = result.wait();
    timeline->advance(1.0 / 30);
    EXPECT_TRUE(std::holds_alternative<EncodedFrame>(outcome));
    return std::holds_alternative<EncodedFrame>(outcome) ? std::get<EncodedFrame>(outcome) : EncodedFrame{};
  }
};

TEST_F(X264Encoder, KeyFramesOnlyOnRequestAndEveryFrameDecodes) {
  const int width = 640;
  const int height = 360;
  auto encoder = factory.make({width, height, 2.0, 30});
  ASSERT_TRUE(encoder);
  auto pool = PicturePool::make(width, height);
  tavrin::test::H264Decoder decoder;
  int keys = 0;
  for (int i = 0; i < 601; ++i) {
    auto picture = pool->take();
    tavrin::test::paintMovingPicture(*picture, i);
    const bool forceKey = i == 0 || i == 300;
    const EncodedFrame frame = encodeFrame(*encoder, picture, forceKey);
    ASSERT_EQ(frame.isKey, forceKey) << "frame " << i;
    if (frame.isKey) {
      ++keys;
      ASSERT_EQ(frame.parameterSets.size(), 2u);
      EXPECT_EQ(tavrin::H264Units::type(frame.parameterSets[0]), tavrin::H264Units::sps);
      EXPECT_EQ(tavrin::H264Units::type(frame.parameterSets[1]), tavrin::H264Units::pps);
      // Constrained High: profile_idc 100 with constraint_set4 and constraint_set5.
      const auto& sps = frame.parameterSets[0];
      ASSERT_GE(sps.size(), 4u);
      EXPECT_EQ(sps[1], 100);
      EXPECT_EQ(sps[2] & 0x0c, 0x0c);
    } else {
      ASSERT_TRUE(frame.parameterSets.empty());
    }
    const auto units = tavrin::H264Units::splitPrefixed(frame.payload);
    ASSERT_TRUE(units && !units->empty());
    bool idr = false;
    for (auto unit : *units) {
      const auto type = tavrin::H264Units::type(unit);
      EXPECT_NE(type, tavrin::H264Units::accessUnitDelimiter);
      EXPECT_NE(type, tavrin::H264Units::sps);
      idr = idr || type == tavrin::H264Units::idrSlice;
    }
    ASSERT_EQ(idr, forceKey) << "frame " << i;
    const AVFrame* decoded = decoder.decode(frame.parameterSets, frame.payload);
    ASSERT_TRUE(decoded) << "frame " << i;
    ASSERT_EQ(decoded->width, width);
    ASSERT_EQ(decoded->height, height);
    if (i == 0) {
      EXPECT_EQ(decoded->color_primaries, AVCOL_PRI_BT709);
      EXPECT_EQ(decoded->color_trc, AVCOL_TRC_BT709);
      EXPECT_EQ(decoded->colorspace, AVCOL_SPC_BT709);
      EXPECT_EQ(decoded->color_range, AVCOL_RANGE_MPEG);
    }
  }
  EXPECT_EQ(keys, 2);
  // The pool served every picture from a handful of buffers.
  EXPECT_LE(pool->made(), 3u);
}

TEST_F(X264Encoder, AKeyFrameDecodesWithoutWhatCameBefore) {
  auto encoder = factory.make({320, 240, 1.0, 30});
  ASSERT_TRUE(encoder);
  auto pool = PicturePool::make(320, 240);
  for (int i = 0; i < 5; ++i) {
    auto picture = pool->take();
    tavrin::test::paintMovingPicture(*picture, i);
    encodeFrame(*encoder, picture, i == 0);
  }
  auto picture = pool->take();
  tavrin::test::paintMovingPicture(*picture, 9);
  const EncodedFrame key = encodeFrame(*encoder, picture, true);
  tavrin::test::H264Decoder fresh;  // a device that joins late
  const AVFrame* decoded = fresh.decode(key.parameterSets, key.payload);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->key_frame, 1);
  // Frozen time: presentation times still rise (one microsecond apart).
  const EncodedFrame next = encodeFrame(*encoder, picture, false);
  EXPECT_FALSE(next.isKey);
  EXPECT_TRUE(fresh.decode(next.parameterSets, next.payload));
}

TEST_F(X264Encoder, InvalidatedSessionFailsAtOnceAndOnlyOnce) {
  auto encoder = factory.make({320, 240, 1.0, 30});
  ASSERT_TRUE(encoder);
  encoder->invalidate();
  Result result;
  auto picture = PicturePool::make(320, 240)->take();
  encoder->encode(picture, true, result.completion());
  // Completed on this thread, before encode returned.
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.wait(), EncodeOutcome(EncodeFailed{EncoderStatus::invalidSession}));

  // A picture of another size is refused, not encoded.
  auto live = factory.make({320, 240, 1.0, 30});
  Result wrong;
  live->encode(PicturePool::make(322, 240)->take(), false, wrong.completion());
  EXPECT_TRUE(std::holds_alternative<EncodeFailed>(wrong.wait()));
}

TEST_F(X264Encoder, EveryEncodeCompletesOnceWhenTheSessionEnds) {
  auto pool = PicturePool::make(320, 240);
  Result first;
  Result second;
  {
    auto encoder = factory.make({320, 240, 1.0, 30});
    ASSERT_TRUE(encoder);
    auto picture = pool->take();
    tavrin::test::paintMovingPicture(*picture, 0);
    encoder->encode(picture, true, first.completion());
    encoder->encode(picture, false, second.completion());
    encoder->invalidate();
  }  // released at once: an encode under way still finishes
  for (Result* result : {&first, &second}) {
    const EncodeOutcome outcome = result->wait();
    // Either the encoder had already taken it, or it never started.
    EXPECT_TRUE(std::holds_alternative<EncodedFrame>(outcome) ||
                outcome == EncodeOutcome(EncodeFailed{EncoderStatus::invalidSession}));
  }
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
}

TEST_F(X264Encoder, RefusesSettingsItCannotEncode) {
  EXPECT_FALSE(factory.make({0, 240, 1.0, 30}));
  EXPECT_FALSE(factory.make({320, 240, std::nan(""), 30}));
  EXPECT_FALSE(factory.make({320, 240, 1.0, 0}));
  EXPECT_FALSE(factory.make({321, 240, 1.0, 30}));  // 4:2:0 needs even sides
}

// A setting libx264 does not take is logged and left out; a setup that
// fails as a whole is logged and the simpler one streams instead.
TEST_F(X264Encoder, SettingsThatDoNotTakeAreLoggedAndTheEncoderStillStreams) {
  struct Case {
    X264EncoderOptions options;
    std::string line;
  };
  X264EncoderOptions unknownSetting;
  unknownSetting.x264Params += ":no-such-setting=1";
  X264EncoderOptions unknownPreset;
  unknownPreset.preset = "no-such-preset";
  for (const auto& [options, line] : {Case{unknownSetting, "encoder property no-such-setting not applied: -1"},
                                      Case{unknownPreset, "H.264 encoder setup failed (-1), trying a simpler setup"}}) {
    tavrin::LogCapture log;
    X264VideoEncoderFactory withOptions(std::make_shared<tavrin::ManualClock>(timeline), options);
    auto encoder = withOptions.make({320, 240, 1.0, 30});
    ASSERT_TRUE(encoder) << line;
    EXPECT_EQ(log.count(line), 1u) << line;
    auto picture = PicturePool::make(320, 240)->take();
    tavrin::test::paintMovingPicture(*picture, 0);
    const EncodedFrame frame = encodeFrame(*encoder, picture, true);
    EXPECT_TRUE(frame.isKey) << line;
    EXPECT_EQ(frame.parameterSets.size(), 2u) << line;
  }
}

}  // namespace x264_video_encoder_test
}  // namespace platform::linux
