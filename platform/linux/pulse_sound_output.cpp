#include "platform/linux/pulse_sound_output.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pulse/error.h>
#include <pulse/simple.h>

#include "core/log.h"

namespace platform::linux {
namespace {

constexpr uint32_t kPeriodFrames = 480;  // 10 ms
constexpr uint32_t kChannels = 2;
// How much the server keeps queued ahead of what is heard: small, so the
// position follows the sound closely, yet several periods deep.
constexpr uint32_t kTargetFrames = 1440;  // 30 ms

struct SimpleFree {
  void operator()(pa_simple* s) const { pa_simple_free(s); }
};
using SimplePtr = std::unique_ptr<pa_simple, SimpleFree>;

class PulseSoundOutput final : public platform::SoundOutput {
 public:
  explicit PulseSoundOutput(std::optional<std::string> server) : server_(std::move(server)) {}
  ~PulseSoundOutput() override { stop(); }

  bool running() const override { return running_; }

  bool start() override {
    if (running_) return true;
    join();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), uint8_t(kChannels)};
    const uint32_t frameBytes = uint32_t(kChannels * sizeof(float));
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = kTargetFrames * frameBytes;
    attr.prebuf = uint32_t(-1);
    attr.minreq = kPeriodFrames * frameBytes;
    attr.fragsize = uint32_t(-1);
    int error = 0;
    SimplePtr stream(pa_simple_new(server_ ? server_->c_str() : nullptr, "Tavrin Veru", PA_STREAM_PLAYBACK, nullptr,
                                   "sound", &spec, nullptr, &attr, &error));
    if (!stream) {
      if (!refusalLogged_.exchange(true))
        tavrin::Log::info(std::string("sound: no sound server: ") + pa_strerror(error));
      return false;
    }
    refusalLogged_ = false;
    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this, stream = std::move(stream)]() mutable { render(std::move(stream)); });
    return true;
  }

  void stop() override {
    stopping_ = true;
    join();
    running_ = false;
    stopPlaying();
  }

  // There is no graph to lose here: the stream is the output.
  bool outputConnected() const override { return true; }
  void reconnect() override {}

  bool playing() const override {
    std::lock_guard lock(mutex_);
    return playing_;
  }

  void play() override {
    std::lock_guard lock(mutex_);
    if (playing_) return;
    playing_ = true;
    origin_ = handed_;
    rendered_ = false;
  }

  void stopPlaying() override {
    std::lock_guard lock(mutex_);
    playing_ = false;
    rendered_ = false;
    scheduled_.clear();
  }

  std::optional<int64_t> renderPosition() const override {
    std::lock_guard lock(mutex_);
    if (!playing_ || !rendered_) return std::nullopt;
    return handed_ - origin_ - latency_;
  }

  void schedule(tavrin::AudioBuffer buffer, int64_t at) override {
    if (buffer.format != format || buffer.usableFrames() == 0) return;
    std::lock_guard lock(mutex_);
    scheduled_.push_back({at, std::move(buffer)});
  }

  void setOnConfigurationChange(std::function<void()> callback) override {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(callback);
  }

 private:
  struct Scheduled {
    int64_t at;
    tavrin::AudioBuffer buffer;
  };

  void join() {
    if (!thread_.joinable()) return;
    // The last owner may let go inside the change callback, on this thread.
    if (thread_.get_id() == std::this_thread::get_id()) return thread_.detach();
    thread_.join();
  }

  void render(SimplePtr stream) {
    std::vector<float> period(size_t(kPeriodFrames) * kChannels);
    while (!stopping_) {
      mix(period);
      int error = 0;
      if (pa_simple_write(stream.get(), period.data(), period.size() * sizeof(float), &error) < 0) {
        tavrin::Log::info(std::string("sound: lost the sound server: ") + pa_strerror(error));
        running_ = false;
        std::function<void()> callback;
        {
          std::lock_guard lock(mutex_);
          callback = onChange_;
        }
        if (callback) callback();
        return;
      }
      const pa_usec_t latency = pa_simple_get_latency(stream.get(), &error);
      std::lock_guard lock(mutex_);
      handed_ += kPeriodFrames;
      if (latency != pa_usec_t(-1)) latency_ = int64_t(latency * uint64_t(sampleRate) / 1000000);
      if (playing_) rendered_ = true;
    }
  }

  // The next period: every scheduled buffer that overlaps it, summed.
  void mix(std::vector<float>& period) {
    std::fill(period.begin(), period.end(), 0.0f);
    std::lock_guard lock(mutex_);
    if (!playing_) return;
    const int64_t start = handed_ - origin_;
    const int64_t end = start + kPeriodFrames;
    for (const auto& item : scheduled_) {
      const int64_t frames = item.buffer.usableFrames();
      const int64_t from = std::max(start, item.at);
      const int64_t to = std::min(end, item.at + frames);
      for (int64_t t = from; t < to; ++t) {
        const size_t source = size_t(t - item.at) * sizeof(float);
        for (uint32_t c = 0; c < kChannels; ++c) {
          float sample;
          std::memcpy(&sample, item.buffer.buffers[c].data() + source, sizeof sample);
          period[size_t(t - start) * kChannels + c] += sample;
        }
      }
    }
    std::erase_if(scheduled_, [end](const Scheduled& item) { return item.at + item.buffer.usableFrames() <= end; });
  }

  const std::optional<std::string> server_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> refusalLogged_{false};
  mutable std::mutex mutex_;
  std::function<void()> onChange_;
  bool playing_ = false;
  bool rendered_ = false;
  // Frames handed to the server since the engine was made, where the
  // timeline began, and the server's latency, all in frames.
  int64_t handed_ = 0;
  int64_t origin_ = 0;
  int64_t latency_ = 0;
  std::deque<Scheduled> scheduled_;
};

}  // namespace

std::shared_ptr<platform::SoundOutput> PulseSoundOutputFactory::make() {
  return std::make_shared<PulseSoundOutput>(server_);
}

}  // namespace platform::linux
