#include "platform/synthetic_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/stream_outputs.h"
#include "platform/stream_sound_feed.h"

namespace platform {

tavrin::AudioBuffer SyntheticSound::next(double uptime) {
  tavrin::AudioBuffer buffer =
      tavrin::AudioBuffer::silence({sampleRate, 2, tavrin::SampleFormat::float32, true}, framesPerBuffer);
  buffer.uptime = uptime;
  if (toneHz_ <= 0) return buffer;
  auto* samples = reinterpret_cast<float*>(buffer.buffers[0].data());
  const double step = 2 * std::numbers::pi * toneHz_ / sampleRate;
  for (uint32_t i = 0; i < framesPerBuffer; ++i) {
    const float value = toneLevel * static_cast<float>(std::sin(phase_));
    samples[2 * i] = value;
    samples[2 * i + 1] = value;
    phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
  }
  return buffer;
}

void SyntheticSoundFeed::start(const tavrin::QueuePtr& ticker, tavrin::ClockPtr clock, double toneHz,
                               std::function<void(tavrin::AudioBuffer)> deliver) {
  auto sound = std::make_shared<SyntheticSound>(toneHz);
  std::lock_guard lock(mutex_);
  timer_.cancel();
  timer_ = ticker->every(
      SyntheticSound::framesPerBuffer / SyntheticSound::sampleRate,
      [sound, clock = std::move(clock), deliver = std::move(deliver)] { deliver(sound->next(clock->uptime())); });
}

void SyntheticSoundFeed::stop() {
  std::lock_guard lock(mutex_);
  timer_.cancel();
}

void drawTestPicture(Picture& picture, uint64_t frame) {
  const int width = picture.width();
  const int height = picture.height();
  // Grey bands, video range, drifting down one row a frame.
  for (int y = 0; y < height; ++y) {
    const auto band = static_cast<uint64_t>(y) + frame;
    std::memset(picture.data(0) + static_cast<size_t>(y) * picture.stride(0), int(16 + (band / 8 % 8) * 25), width);
  }
  for (int y = 0; y < picture.planeHeight(1); ++y) {
    std::memset(picture.data(1) + static_cast<size_t>(y) * picture.stride(1), 128, picture.rowBytes(1));
  }
  // A white bar sweeping across.
  const int barWidth = std::max(2, width / 32);
  const int barX = static_cast<int>((frame * 4) % static_cast<uint64_t>(std::max(1, width - barWidth + 1)));
  for (int y = 0; y < height; ++y) {
    std::memset(picture.data(0) + static_cast<size_t>(y) * picture.stride(0) + barX, 235, barWidth);
  }
  // A red block sweeping down.
  const int block = std::max(2, std::min(width, height) / 8) & ~1;
  const int blockY = static_cast<int>((frame * 2) % static_cast<uint64_t>(std::max(1, height - block + 1))) & ~1;
  const int blockX = std::min(width - std::min(width, block), width / 4) & ~1;
  for (int y = blockY; y < std::min(height, blockY + block); ++y) {
    std::memset(picture.data(0) + static_cast<size_t>(y) * picture.stride(0) + blockX, 63, std::min(block, width));
  }
  for (int y = blockY / 2; y < std::min(picture.planeHeight(1), (blockY + block) / 2); ++y) {
    uint8_t* row = picture.data(1) + static_cast<size_t>(y) * picture.stride(1);
    for (int x = blockX; x + 1 < std::min(picture.rowBytes(1), blockX + block); x += 2) {
      row[x] = 102;      // Cb of BT.709 red
      row[x + 1] = 240;  // Cr
    }
  }
}

namespace {

class SyntheticStream final : public OutputtingStream, public std::enable_shared_from_this<SyntheticStream> {
 public:
  SyntheticStream(tavrin::QueuePtr ticker, tavrin::ClockPtr clock, StreamConfiguration configuration, double toneHz,
                  std::shared_ptr<AudioSystem> sound)
      : ticker_(std::move(ticker)),
        clock_(std::move(clock)),
        configuration_(configuration),
        sound_(std::move(sound), toneHz) {}
  ~SyntheticStream() override { cancelTimers(); }

  void start(CaptureDone done) override {
    if (auto error = validate(currentConfiguration())) {
      reply(done, error);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      running_ = true;
    }
    schedule();
    reply(done);
  }
  void stop(CaptureDone done) override {
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    cancelTimers();
    reply(done);
  }
  void updateConfiguration(StreamConfiguration configuration, CaptureDone done) override {
    if (auto error = validate(configuration)) {
      reply(done, error);
      return;
    }
    bool running = false;
    {
      std::lock_guard lock(mutex_);
      configuration_ = configuration;
      running = running_;
    }
    if (running) schedule();
    reply(done);
  }
  void updateFilter(ContentFilter, CaptureDone done) override { reply(done); }

 private:
  static std::optional<CaptureError> validate(const StreamConfiguration& c) {
    if (c.width < 2 || c.height < 2 || c.width > Picture::maxSide || c.height > Picture::maxSide) {
      return CaptureError{CaptureError::captureDomain, CaptureError::failed, "the output size is out of range"};
    }
    return std::nullopt;
  }
  StreamConfiguration currentConfiguration() {
    std::lock_guard lock(mutex_);
    return configuration_;
  }
  void cancelTimers() {
    std::lock_guard lock(mutex_);
    frameTimer_.cancel();
    sound_.stop();
  }
  // (Re)starts the timers for the current configuration.
  void schedule() {
    std::weak_ptr<SyntheticStream> weak = shared_from_this();
    std::lock_guard lock(mutex_);
    frameTimer_.cancel();
    sound_.stop();
    const double interval = configuration_.minimumFrameInterval > 0 ? configuration_.minimumFrameInterval : 1.0 / 60;
    frameTimer_ = ticker_->every(interval, [weak] {
      if (auto self = weak.lock()) self->drawFrame();
    });
    if (configuration_.capturesAudio) {
      sound_.start(ticker_, clock_, [weak](tavrin::AudioBuffer buffer) {
        if (auto self = weak.lock()) self->playSound(std::move(buffer));
      });
    }
  }
  void drawFrame() {
    std::shared_ptr<PicturePool> pool;
    uint64_t frame = 0;
    {
      std::lock_guard lock(mutex_);
      if (!running_ || !outputs_.hasScreen()) return;
      if (!pool_ || pool_->width() != configuration_.width || pool_->height() != configuration_.height) {
        pool_ = PicturePool::make(configuration_.width, configuration_.height, size_t(configuration_.queueDepth));
      }
      pool = pool_;
      frame = frames_++;
    }
    PicturePtr picture = pool ? pool->take() : nullptr;
    if (!picture) return;
    drawTestPicture(*picture, frame);
    picture->timestamp = clock_->uptime();
    outputs_.postScreen(shared_from_this(), ScreenSample{std::move(picture), int64_t(FrameStatus::complete)});
  }
  void playSound(tavrin::AudioBuffer buffer) {
    {
      std::lock_guard lock(mutex_);
      if (!running_ || !configuration_.capturesAudio) return;
    }
    outputs_.postAudio(shared_from_this(), std::move(buffer));
  }

  tavrin::QueuePtr ticker_;
  tavrin::ClockPtr clock_;
  std::mutex mutex_;
  StreamConfiguration configuration_;
  StreamSoundFeed sound_;
  bool running_ = false;
  uint64_t frames_ = 0;
  std::shared_ptr<PicturePool> pool_;
  tavrin::TaskHandle frameTimer_;
};

}  // namespace

std::shared_ptr<SyntheticCaptureBackend> SyntheticCaptureBackend::make(tavrin::QueuePtr ticker, tavrin::ClockPtr clock,
                                                                       Options options) {
  return std::shared_ptr<SyntheticCaptureBackend>(
      new SyntheticCaptureBackend(std::move(ticker), std::move(clock), options));
}

void SyntheticCaptureBackend::shareableContent(std::function<void(CaptureResult<ShareableContent>)> done) {
  ShareableDisplay display{
      options_.id, options_.width, options_.height, {0, 0, double(options_.width), double(options_.height)}, 1, 0};
  done(CaptureResult<ShareableContent>::success({{display}, {}}));
}

CaptureResult<ContentInfo> SyntheticCaptureBackend::contentInfo(const ContentFilter& filter) {
  return CaptureResult<ContentInfo>::success(
      {{0, 0, filter.display.frame.width, filter.display.frame.height}, filter.display.scale});
}

std::shared_ptr<CaptureStream> SyntheticCaptureBackend::makeStream(const ContentFilter&,
                                                                   const StreamConfiguration& configuration,
                                                                   OnStopped) {
  // Nothing ends a synthetic stream by itself, so the stop callback is never needed.
  return std::make_shared<SyntheticStream>(ticker_, clock_, configuration, options_.toneHz, options_.sound);
}

}  // namespace platform
