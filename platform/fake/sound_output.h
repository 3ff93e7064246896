#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/sound_output.h"

namespace platform::fake {

// A virtual sound device. Its player's sample clock is either advanced by the
// test (render()) or follows a clock it is handed (48000 frames a second from
// play()). It records every call and every scheduled buffer, and can refuse
// to start, lose its output or report a configuration change. Any thread.
class SoundOutput final : public platform::SoundOutput {
 public:
  struct Scheduled {
    int64_t at = 0;
    uint32_t frames = 0;
    // The loudest sample.
    float peak = 0;
    // Which play() of the player the buffer was scheduled after (1 for the first).
    int timeline = 0;
  };

  SoundOutput() = default;
  explicit SoundOutput(tavrin::ClockPtr clock) : clock_(std::move(clock)) {}

  bool running() const override;
  bool start() override;
  void stop() override;
  bool outputConnected() const override;
  void reconnect() override;
  bool playing() const override;
  void play() override;
  void stopPlaying() override;
  std::optional<int64_t> renderPosition() const override;
  void schedule(tavrin::AudioBuffer buffer, int64_t at) override;
  void setOnConfigurationChange(std::function<void()> callback) override;

  // Scripting.
  void refuseStart(bool refuse);
  // The player renders `frames` more frames (while the engine runs and it plays).
  void render(int64_t frames);
  // The player's output is cut until reconnect().
  void loseOutput();
  // The device changed: the engine stops, and the callback runs on this thread.
  void changeConfiguration();

  // Inspection: the calls in order ("start", "start refused", "stop",
  // "reconnect", "play", "stop playing"), and the buffers scheduled.
  std::vector<std::string> calls() const;
  std::vector<Scheduled> scheduled() const;

 private:
  tavrin::ClockPtr clock_;
  mutable std::mutex mutex_;
  std::function<void()> onChange_;
  bool refuseStart_ = false;
  bool running_ = false;
  bool connected_ = true;
  bool playing_ = false;
  int timeline_ = 0;
  // Manual clock: frames rendered since play(), nothing before the first.
  std::optional<int64_t> rendered_;
  // Followed clock: when play() came.
  double playedAt_ = 0;
  std::vector<std::string> calls_;
  std::vector<Scheduled> scheduled_;
};

// Makes virtual outputs (following `clock` when one is given) and keeps them
// for the test.
class SoundOutputFactory final : public platform::SoundOutputFactory {
 public:
  explicit SoundOutputFactory(tavrin::ClockPtr clock = nullptr) : clock_(std::move(clock)) {}
  std::shared_ptr<platform::SoundOutput> make() override;
  std::vector<std::shared_ptr<SoundOutput>> outputs() const;

 private:
  tavrin::ClockPtr clock_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SoundOutput>> outputs_;
};

}  // namespace platform::fake
