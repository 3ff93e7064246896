#pragma once

#include "platform/environment.h"
#include "platform/fake/audio_converter.h"
#include "platform/fake/audio_system.h"

namespace platform::fake {

// Stand-ins for every operating-system service: in memory, deterministic and
// scriptable by tests.
class Environment : public platform::Environment {
 public:
  explicit Environment(Paths paths = Paths::under("/nonexistent/tavrin-fake")) : paths_(std::move(paths)) {}
  std::string name() const override { return "fake"; }
  const Paths& paths() const override { return paths_; }

  std::shared_ptr<platform::AudioConverterFactory> audioConverters() override { return audioConverters_; }
  std::shared_ptr<platform::AudioSystem> audioSystem() override { return audioSystem_; }
  AudioConverterFactory& fakeAudioConverters() { return *audioConverters_; }
  AudioSystem& fakeAudioSystem() { return *audioSystem_; }

 private:
  Paths paths_;
  std::shared_ptr<AudioConverterFactory> audioConverters_ = std::make_shared<AudioConverterFactory>();
  std::shared_ptr<AudioSystem> audioSystem_ = std::make_shared<AudioSystem>();
};

}  // namespace platform::fake
