#include "hostkit/stream/capture_sound.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "platform/fake/audio_converter.h"
#include "platform/fake/audio_system.h"

namespace qel {
namespace capture_sound_test {

// Whether the capture stream carries sound, for each state of the sound
// side, and the call that tells the capture once the answer may have moved.
TEST(CaptureSound, TheStreamCarriesSoundOnlyWhenWantedAndNoTapTakesIt) {
  struct Case {
    const char* name;
    int64_t kbps;
    bool canTap;
    bool mute;
    bool tapFails;
    bool streamSound;
    bool mutes;
  };
  const Case cases[] = {
      {"no sound asked for", 0, true, false, false, false, false},
      {"sound, this machine plays", 64, true, false, false, true, false},
      {"sound, muted: the tap takes it", 64, true, true, false, false, true},
      {"sound, muted, the tap cannot be made", 64, true, true, true, true, false},
      {"sound, muted, no tap on this system", 64, false, true, false, true, false},
      {"muted without sound: no tap", 0, true, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto timeline = tavrin::ManualTimeline::make();
    auto audio = tavrin::ManualQueue::make("tavrin.audio", timeline);
    auto main = tavrin::ManualQueue::make("main", timeline);
    auto system = std::make_shared<platform::fake::AudioSystem>();
    if (c.tapFails) system->failAt("createSink", 17);
    std::vector<bool> told;
    std::shared_ptr<CaptureSound> sound;
    sound = CaptureSound::make({audio, main, std::make_shared<tavrin::ManualClock>(timeline),
                                std::make_shared<platform::fake::AudioConverterFactory>(), c.canTap ? system : nullptr},
                               [&] {
                                 EXPECT_TRUE(audio->isCurrent());
                                 told.push_back(sound->wantsStreamSound());
                               });
    sound->setMuteMac(c.mute);
    sound->setAudio(c.kbps, [](const tavrin::AudioPacket&) {});
    timeline->runDue();
    EXPECT_EQ(sound->wantsStreamSound(), c.streamSound);
    EXPECT_EQ(sound->mutesMac(), c.mutes);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), c.streamSound);

    // Sound off: the stream carries none and the tap is gone.
    sound->setAudio(0, nullptr);
    timeline->runDue();
    EXPECT_FALSE(sound->wantsStreamSound());
    EXPECT_FALSE(sound->mutesMac());
    EXPECT_FALSE(told.back());
  }
}

}  // namespace capture_sound_test
}  // namespace qel
