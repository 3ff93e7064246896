#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/sound_activity.h"

namespace tavrin {
namespace sound_activity_test {

AudioBuffer floats(bool interleaved, uint32_t channels, const std::vector<std::vector<float>>& samples) {
  AudioBuffer buffer;
  buffer.format = {48000, channels, SampleFormat::float32, interleaved};
  for (const auto& run : samples) {
    Bytes bytes(run.size() * sizeof(float));
    if (!run.empty()) std::memcpy(bytes.data(), run.data(), bytes.size());
    buffer.buffers.push_back(std::move(bytes));
  }
  buffer.frames = samples.empty() ? 0 : uint32_t(samples[0].size() / (interleaved ? channels : 1));
  return buffer;
}

TEST(SoundActivity, ThresholdAndHold) {
  struct Step {
    enum { feed, tick } kind;
    float peak;
    double at;
    std::optional<bool> expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Step> steps = {
      {Step::tick, 0, 0, std::nullopt},        // never heard: never playing
      {Step::feed, 0.0009f, 1, std::nullopt},  // just under the threshold
      {Step::feed, nan, 2, std::nullopt},      // NaN is never loud
      {Step::feed, 0.5f, 10, true},            // loud
      {Step::feed, 0.0f, 12.9, std::nullopt},  // still within the hold
      {Step::tick, 0, 13, false},              // hold over, reported once
      {Step::tick, 0, 20, std::nullopt},
      {Step::feed, 0.001f, 21, true},            // exactly the threshold counts
      {Step::feed, 0.001f, 23.5, std::nullopt},  // heard again: hold restarts
      {Step::feed, 0.0f, 26.4, std::nullopt},
      {Step::feed, 0.0f, 26.5, false},
  };
  SoundActivity activity(3);
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const auto result = step.kind == Step::feed ? activity.feed(step.peak, step.at) : activity.tick(step.at);
    EXPECT_EQ(result, step.expected) << "step " << i;
    if (result) {
      EXPECT_EQ(activity.isPlaying(), *result) << "step " << i;
    }
  }
}

TEST(SoundActivity, PeakOfBuffers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(SoundActivity::peak(floats(true, 2, {{0.1f, -0.7f, 0.3f, 0.2f}})), 0.7f);
  EXPECT_FLOAT_EQ(SoundActivity::peak(floats(false, 2, {{0.1f, 0.2f}, {-0.4f, nan}})), 0.4f);
  EXPECT_EQ(SoundActivity::peak(floats(true, 2, {{}})), 0.0f);
  EXPECT_EQ(SoundActivity::peak(floats(false, 0, {})), 0.0f);
  // Not float: counted as loud.
  EXPECT_EQ(SoundActivity::peak(AudioBuffer::silence({48000, 2, SampleFormat::int16, true}, 64)), 1.0f);
  EXPECT_EQ(SoundActivity::peak(AudioBuffer::silence({48000, 1, SampleFormat::int32, false}, 64)), 1.0f);
}

TEST(SoundActivity, PeakReadsOnlyWhatTheBufferHolds) {
  // A frame count larger than the bytes behind it must not be read past.
  auto buffer = floats(true, 2, {{0.25f, 0.5f}});
  buffer.frames = 1000;
  EXPECT_FLOAT_EQ(SoundActivity::peak(buffer), 0.5f);
  // Only the stated frames count, not stale bytes after them.
  auto longer = floats(false, 1, {{0.1f, 0.9f}});
  longer.frames = 1;
  EXPECT_FLOAT_EQ(SoundActivity::peak(longer), 0.1f);
}

}  // namespace sound_activity_test
}  // namespace tavrin
