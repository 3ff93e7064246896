#include "hostkit/stream/screen_capture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/weak_call.h"

namespace qel {

using platform::CaptureError;
using platform::CaptureResult;
using platform::ShareableContent;
using platform::ShareableDisplay;

std::shared_ptr<ScreenCapture> ScreenCapture::make(Services services) {
  auto capture = std::shared_ptr<ScreenCapture>(new ScreenCapture(std::move(services)));
  capture->init();
  return capture;
}

ScreenCapture::ScreenCapture(Services services)
    : services_(std::move(services)),
      pipeline_(services_.pipeline),
      pointer_(std::make_shared<PointerWatcher>(services_.main, services_.cursor)) {}

ScreenCapture::~ScreenCapture() { pointer_->stop(); }

void ScreenCapture::init() {
  sound_ = CaptureSound::make({services_.audioQueue, services_.main, services_.clock, services_.audioConverters,
                               services_.audioSystem, services_.worker},
                              tavrin::weakly(this, &ScreenCapture::reconcileStreamAudio));
  // The parts hold this capture weakly, through the side of it they call.
  const auto self = shared_from_this();
  start_ = CaptureStart::make({services_.worker, services_.backend, services_.selection, services_.displays},
                              std::shared_ptr<CaptureStart::Owner>(self, static_cast<CaptureStart::Owner*>(this)));
  switch_ = DisplaySwitch::make(
      {services_.worker, services_.clock, services_.backend, services_.selection, services_.displays, pipeline_},
      std::shared_ptr<DisplaySwitch::Owner>(self, static_cast<DisplaySwitch::Owner*>(this)));
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  pipeline_->setOnFrame([weak](const tavrin::VideoFrame& frame) {
    auto self = weak.lock();
    if (!self) return;
    OnFrame handler;
    {
      std::lock_guard lock(self->lock_);
      handler = self->frameHandler_;
    }
    if (handler) handler(frame);
  });
}

// ---- ScreenStreaming -------------------------------------------------------

void ScreenCapture::start(const tavrin::StreamConfig& config, OnFrame onFrame, OnError onError) {
  std::vector<StreamPtr> old;
  int64_t ticket = 0;
  {
    std::lock_guard lock(lock_);
    ticket = ++generation_;
    if (stream_) old.push_back(stream_);
    old.insert(old.end(), extras_.begin(), extras_.end());
    clearStreams();
    started_ = false;
    config_ = config;
    frameHandler_ = std::move(onFrame);
    errorHandler_ = std::move(onError);
  }
  for (auto& stream : old) stream->stop({});
  if (!services_.backend->preflightScreenCapture()) {
    start_->cancel(ticket);
    fail("screenRecordingDenied", ticket);
    return;
  }
  start_->begin(ticket);
}

void ScreenCapture::stop() {
  std::vector<StreamPtr> old;
  int64_t ticket = 0;
  {
    std::lock_guard lock(lock_);
    ticket = ++generation_;
    if (stream_) old.push_back(stream_);
    old.insert(old.end(), extras_.begin(), extras_.end());
    clearStreams();
    config_.reset();
    frameHandler_ = nullptr;
    errorHandler_ = nullptr;
    streamAudio_ = false;
    started_ = false;
  }
  start_->cancel(ticket);
  pipeline_->shutdown();
  pointer_->stop();
  for (auto& stream : old) stream->stop({});
  sound_->setAudio(0, nullptr);
}

void ScreenCapture::acknowledge() { pipeline_->acknowledge(); }

void ScreenCapture::requestKeyFrame() { pipeline_->requestKeyFrame(); }

void ScreenCapture::update(const tavrin::StreamConfig& config) {
  StreamPtr stream;
  std::pair<int, int> native;
  int64_t ticket = 0;
  bool sound = false;
  OnFrame onFrame;
  OnError onError;
  {
    std::lock_guard lock(lock_);
    if (mosaic_ && frameHandler_ && errorHandler_) {
      onFrame = frameHandler_;
      onError = errorHandler_;
    }
  }
  if (onFrame) {
    // Every tile's size follows from the longest edge: a mosaic starts anew.
    start(config, std::move(onFrame), std::move(onError));
    return;
  }
  {
    std::lock_guard lock(lock_);
    if (!stream_ || !filter_) {
      // A begin in progress reads the configuration when it installs its
      // stream; with no capture at all there is nothing to change.
      if (config_) config_ = config;
      return;
    }
    config_ = config;
    streamAudio_ = sound_->wantsStreamSound();
    stream = stream_;
    native = nativeSize_;
    ticket = generation_;
    sound = streamAudio_;
  }
  const auto size = VideoPipeline::outputSize(native.first, native.second, config.maxEdge);
  pipeline_->configure(size.first, size.second, config);
  const auto shown = services_.selection->current();
  watchPointer(services_.displays->bounds(shown), size.first);
  reconfigure(stream, streamConfiguration(size.first, size.second, config, sound), ticket, "capture update failed: ");
}

void ScreenCapture::setAudio(int64_t kbps, OnPacket onPacket) { sound_->setAudio(kbps, std::move(onPacket)); }

void ScreenCapture::switchDisplay(std::function<void(bool switched)> done) {
  if (services_.selection->showsAll()) {
    done(false);
    return;
  }
  StreamPtr stream;
  int64_t ticket = 0;
  {
    std::lock_guard lock(lock_);
    if (stream_ && started_ && !mosaic_) {
      stream = stream_;
      ticket = generation_;
    }
  }
  if (!stream) {
    done(false);
    return;
  }
  switch_->run(std::move(stream), ticket, std::move(done));
}

std::optional<DisplaySwitch::Adopted> ScreenCapture::adopt(int64_t ticket, const StreamPtr& stream,
                                                           const platform::ContentFilter& filter,
                                                           std::pair<int, int> pixels) {
  std::lock_guard lock(lock_);
  if (generation_ != ticket || stream_ != stream || !config_) return std::nullopt;
  filter_ = filter;
  const bool sameSize = nativeSize_ == pixels;
  nativeSize_ = pixels;
  return DisplaySwitch::Adopted{*config_, streamAudio_, sameSize};
}

void ScreenCapture::refreshHiddenWindows(std::function<void()> done) {
  // Asked before the lock: the selection may ask the system.
  const auto shown = services_.selection->current();
  std::vector<std::pair<StreamPtr, platform::DisplayID>> streams;
  {
    std::lock_guard lock(lock_);
    if (stream_ && started_) {
      if (mosaic_) {
        for (size_t i = 0; i <= extras_.size() && i < mosaicDisplays_.size(); ++i) {
          streams.emplace_back(i == 0 ? stream_ : extras_[i - 1], mosaicDisplays_[i]);
        }
      } else {
        streams.emplace_back(stream_, shown);
      }
    }
  }
  if (streams.empty()) {
    if (done) done();
    return;
  }
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.worker->post([weak, streams = std::move(streams), done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) {
      if (done) done();
      return;
    }
    self->services_.backend->shareableContent(
        [weak, streams = std::move(streams), done = std::move(done)](CaptureResult<ShareableContent> result) mutable {
          auto self = weak.lock();
          if (!self || !result.ok()) {
            if (self) tavrin::Log::info("capture filter update failed: " + result.error.description);
            if (done) done();
            return;
          }
          auto content = std::make_shared<ShareableContent>(std::move(*result.value));
          self->refreshStreams(std::move(streams), 0, std::move(content), std::move(done));
        });
  });
}

void ScreenCapture::refreshStreams(std::vector<std::pair<StreamPtr, platform::DisplayID>> streams, size_t index,
                                   std::shared_ptr<ShareableContent> content, std::function<void()> done) {
  for (; index < streams.size(); ++index) {
    const auto id = streams[index].second;
    const auto display = std::find_if(content->displays.begin(), content->displays.end(),
                                      [&](const ShareableDisplay& d) { return d.id == id; });
    if (display != content->displays.end()) break;
  }
  if (index == streams.size()) {
    HiddenWindows provider;
    {
      std::lock_guard lock(lock_);
      provider = hiddenWindows_;
    }
    const size_t count = provider ? provider().size() : 0;
    tavrin::Log::info("capture leaves out " + std::to_string(count) + " window(s)");
    if (done) done();
    return;
  }
  const auto id = streams[index].second;
  const auto& display = *std::find_if(content->displays.begin(), content->displays.end(),
                                      [&](const ShareableDisplay& d) { return d.id == id; });
  auto stream = streams[index].first;
  auto renewed = filter(display, *content);
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  stream->updateFilter(renewed, [weak, streams = std::move(streams), index, content, renewed,
                                 done = std::move(done)](std::optional<CaptureError> error) mutable {
    auto self = weak.lock();
    if (!self || error) {
      if (self) tavrin::Log::info("capture filter update failed: " + error->description);
      if (done) done();
      return;
    }
    {
      std::lock_guard lock(self->lock_);
      if (self->stream_ == streams[index].first && !self->mosaic_) self->filter_ = renewed;
    }
    self->refreshStreams(std::move(streams), index + 1, std::move(content), std::move(done));
  });
}

bool ScreenCapture::mutesMac() const { return sound_->mutesMac(); }

void ScreenCapture::drawPointer(bool draw) {
  std::lock_guard lock(lock_);
  drawsPointer_ = draw;
}

void ScreenCapture::setMuteMac(bool mute) { sound_->setMuteMac(mute); }

bool ScreenCapture::muteMac() const { return sound_->muteMac(); }

void ScreenCapture::setOnMutingChanged(OnBool callback) { sound_->setOnMutingChanged(std::move(callback)); }

void ScreenCapture::setOnPlayingChanged(OnBool callback) { sound_->setOnPlayingChanged(std::move(callback)); }

void ScreenCapture::setHiddenWindows(HiddenWindows provider) {
  std::lock_guard lock(lock_);
  hiddenWindows_ = std::move(provider);
}

// ---- Pieces shared by the steps --------------------------------------------

bool ScreenCapture::isComplete(const platform::ScreenSample& sample) {
  return sample.picture && sample.status && *sample.status == int64_t(platform::FrameStatus::complete);
}

void ScreenCapture::fail(const std::string& word, int64_t ticket) {
  OnError handler;
  {
    std::lock_guard lock(lock_);
    if (ticket != generation_ || !errorHandler_) return;
    handler = errorHandler_;
  }
  handler(word);
}

ScreenCapture::StreamPtr ScreenCapture::makeStream(const CapturePlan::Stream& planned,
                                                   std::optional<CaptureError>& added) {
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  auto stream = services_.backend->makeStream(planned.filter, planned.configuration,
                                              [weak](platform::CaptureStream& stream, const CaptureError& error) {
                                                if (auto self = weak.lock()) self->stoppedByItself(stream, error);
                                              });
  added = stream->addScreenOutput(services_.captureQueue,
                                  [weak](platform::CaptureStream& s, const platform::ScreenSample& sample) {
                                    if (auto self = weak.lock()) self->screenOutput(s, sample);
                                  });
  if (!added && planned.withSound) {
    added = stream->addAudioOutput(services_.audioQueue,
                                   [weak](platform::CaptureStream& s, const tavrin::AudioBuffer& buffer) {
                                     if (auto self = weak.lock()) self->streamSound(buffer, s);
                                   });
  }
  return stream;
}

void ScreenCapture::clearStreams() {
  stream_.reset();
  extras_.clear();
  filter_.reset();
  mosaic_.reset();
  mosaicDisplays_.clear();
}

std::pair<int, int> ScreenCapture::firstStreamSize() const {
  if (mosaic_ && !mosaic_->layout().tiles.empty()) {
    const auto& tile = mosaic_->layout().tiles.front();
    return {tile.width, tile.height};
  }
  return VideoPipeline::outputSize(nativeSize_.first, nativeSize_.second, config_ ? config_->maxEdge : 0);
}

bool ScreenCapture::isCurrent(const platform::CaptureStream* stream) const {
  if (stream_.get() == stream) return stream != nullptr;
  return std::any_of(extras_.begin(), extras_.end(), [&](const StreamPtr& s) { return s.get() == stream; });
}

platform::ContentFilter ScreenCapture::filter(const ShareableDisplay& display, const ShareableContent& content) const {
  HiddenWindows provider;
  {
    std::lock_guard lock(lock_);
    provider = hiddenWindows_;
  }
  platform::ContentFilter result{display, {}};
  const auto hidden = provider ? provider() : std::set<uint32_t>{};
  if (hidden.empty()) return result;
  for (const auto& window : content.windows) {
    if (hidden.count(window.number)) result.excludedWindows.push_back(window.number);
  }
  return result;
}

void ScreenCapture::watchPointer(const tavrin::Rect& bounds, int width) {
  if (!(bounds.width > 0)) return;
  bool draws = false;
  {
    std::lock_guard lock(lock_);
    draws = drawsPointer_;
  }
  if (draws) {
    std::weak_ptr<VideoPipeline> pipeline = pipeline_;
    pointer_->start({bounds.x, bounds.y, bounds.width, bounds.height}, width / bounds.width,
                    [pipeline](PointerWatcher::Shape shape, PointerPlace place) {
                      if (auto p = pipeline.lock()) p->setPointer(std::move(shape), place);
                    });
  } else {
    pointer_->stop();
    pipeline_->setPointer(nullptr, PointerPlace{});
  }
}

void ScreenCapture::switchStreamAudio(StreamPtr stream, bool on, std::pair<int, int> size, tavrin::StreamConfig config,
                                      int64_t ticket) {
  audioLine_.write(std::string("audio capture ") + (on ? "on" : "off"));
  reconfigure(std::move(stream), streamConfiguration(size.first, size.second, config, on), ticket,
              "audio switch failed: ");
}

void ScreenCapture::reconfigure(StreamPtr stream, platform::StreamConfiguration configuration, int64_t ticket,
                                std::string failureLine) {
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  stream->updateConfiguration(std::move(configuration),
                              [weak, ticket, failureLine = std::move(failureLine)](std::optional<CaptureError> error) {
                                auto self = weak.lock();
                                if (!self || !error) return;
                                tavrin::Log::info(failureLine + error->description);
                                self->fail("captureFailed", ticket);
                              });
}

// ---- The start's steps ----------------------------------------------------

std::optional<CaptureStart::Wish> ScreenCapture::wish(int64_t ticket) {
  std::lock_guard lock(lock_);
  if (generation_ != ticket || !config_) return std::nullopt;
  return CaptureStart::Wish{*config_, sound_->wantsStreamSound()};
}

bool ScreenCapture::install(int64_t ticket, const CapturePlan& plan, const std::vector<StreamPtr>& streams) {
  {
    std::lock_guard lock(lock_);
    if (generation_ != ticket) return false;
    stream_ = streams.front();
    extras_.assign(streams.begin() + 1, streams.end());
    mosaic_ = plan.mosaic;
    if (mosaic_) {
      mosaicDisplays_.clear();
      for (const auto& planned : plan.streams) mosaicDisplays_.push_back(planned.display);
      filter_.reset();
    } else {
      mosaicDisplays_.clear();
      filter_ = plan.streams.front().filter;
    }
    nativeSize_ = plan.nativeSize;
    streamAudio_ = plan.sound;
    started_ = false;
  }
  pipeline_->configure(plan.outputSize.first, plan.outputSize.second, plan.config);
  watchPointer(plan.pointerBounds, plan.outputSize.first);
  return true;
}

void ScreenCapture::abandon(int64_t ticket, const StreamPtr& first) {
  std::lock_guard lock(lock_);
  if (generation_ == ticket && stream_ == first) clearStreams();
}

void ScreenCapture::started(int64_t ticket, std::vector<StreamPtr> streams) {
  bool switchTo = false;
  bool doSwitch = false;
  std::pair<int, int> size;
  tavrin::StreamConfig config;
  bool stale = false;
  {
    std::lock_guard lock(lock_);
    stale = generation_ != ticket;
    if (!stale && stream_ == streams.front() && config_) {
      started_ = true;
      const bool rule = sound_->wantsStreamSound();
      if (rule != streamAudio_) {
        streamAudio_ = rule;
        switchTo = rule;
        doSwitch = true;
        config = *config_;
        size = firstStreamSize();
      }
    }
  }
  if (stale) {
    // A start or stop came while these streams were starting: they show nothing.
    for (const auto& stream : streams) stream->stop({});
    return;
  }
  if (doSwitch) switchStreamAudio(streams.front(), switchTo, size, config, ticket);
}

// ---- Framework callbacks ---------------------------------------------------

void ScreenCapture::screenOutput(platform::CaptureStream& stream, const platform::ScreenSample& sample) {
  if (!isComplete(sample)) return;
  std::shared_ptr<MosaicComposer> mosaic;
  platform::DisplayID shows = 0;
  {
    std::lock_guard lock(lock_);
    if (!isCurrent(&stream)) return;
    if (mosaic_) {
      size_t index = 0;
      if (stream_.get() != &stream) {
        const auto at =
            std::find_if(extras_.begin(), extras_.end(), [&](const StreamPtr& s) { return s.get() == &stream; });
        index = 1 + static_cast<size_t>(at - extras_.begin());
      }
      if (index >= mosaicDisplays_.size()) return;
      mosaic = mosaic_;
      shows = mosaicDisplays_[index];
    }
  }
  if (mosaic) {
    // Composing runs on the one capture queue only, so the composer needs no lock.
    if (auto canvas = mosaic->compose(sample.picture, shows)) pipeline_->submit(std::move(canvas));
    return;
  }
  // Handed on as it is: the picture is only read from here on.
  pipeline_->submit(sample.picture);
}

void ScreenCapture::stoppedByItself(platform::CaptureStream& stream, const CaptureError& error) {
  std::vector<StreamPtr> others;
  int64_t ticket = 0;
  {
    std::lock_guard lock(lock_);
    if (!isCurrent(&stream)) return;
    if (stream_ && stream_.get() != &stream) others.push_back(stream_);
    for (auto& extra : extras_) {
      if (extra.get() != &stream) others.push_back(extra);
    }
    clearStreams();
    ticket = generation_;
  }
  for (auto& other : others) other->stop({});
  tavrin::Log::info("screen capture stopped: " + error.description);
  pipeline_->shutdown();
  fail(error.is(CaptureError::userStopped) ? "stoppedByUser" : "captureStopped", ticket);
}

// ---- Sound side -------------------------------------------------------------

void ScreenCapture::reconcileStreamAudio() {
  StreamPtr stream;
  bool on = false;
  std::pair<int, int> size;
  tavrin::StreamConfig config;
  int64_t ticket = 0;
  {
    std::lock_guard lock(lock_);
    if (!stream_ || !config_ || !started_) return;
    const bool rule = sound_->wantsStreamSound();
    if (rule == streamAudio_) return;
    streamAudio_ = rule;
    stream = stream_;
    on = rule;
    config = *config_;
    size = firstStreamSize();
    ticket = generation_;
  }
  switchStreamAudio(std::move(stream), on, size, config, ticket);
}

void ScreenCapture::streamSound(const tavrin::AudioBuffer& buffer, platform::CaptureStream& from) {
  {
    std::lock_guard lock(lock_);
    if (stream_.get() != &from) return;
  }
  sound_->streamSound(buffer);
}

}  // namespace qel
