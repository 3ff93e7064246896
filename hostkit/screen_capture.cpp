#include "hostkit/screen_capture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"

namespace qel {

using platform::CaptureError;
using platform::CaptureResult;
using platform::ShareableContent;
using platform::ShareableDisplay;

namespace {

std::string joinIDs(const std::vector<ShareableDisplay>& displays) {
  std::string text = "[";
  for (size_t i = 0; i < displays.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(displays[i].id);
  }
  return text + "]";
}

// Rounded to the nearest integer, halves away from zero; 0 for what is not a
// finite number in range.
int roundedPixels(double v) {
  if (!std::isfinite(v) || std::fabs(v) > platform::Picture::maxSide * 16.0) return 0;
  return static_cast<int>(std::lround(v));
}

// A display's size in pixels: what its filter shows at its density, else
// its mode's size.
std::pair<int, int> pixelSize(const ShareableDisplay& display, const platform::ContentInfo& info) {
  const int width = roundedPixels(info.contentRect.width * info.pointPixelScale);
  const int height = roundedPixels(info.contentRect.height * info.pointPixelScale);
  if ((width <= 0 || height <= 0) && display.width > 0 && display.height > 0) return {display.width, display.height};
  return {width, height};
}

}  // namespace

// One begin sequence in flight.
struct ScreenCapture::Begin {
  int64_t ticket = 0;
  ShareableContent content;
  int retries = 0;
};

std::shared_ptr<ScreenCapture> ScreenCapture::make(Services services) {
  auto capture = std::shared_ptr<ScreenCapture>(new ScreenCapture(std::move(services)));
  capture->init();
  return capture;
}

ScreenCapture::ScreenCapture(Services services)
    : services_(std::move(services)),
      pipeline_(services_.pipeline),
      pointer_(std::make_shared<PointerWatcher>(services_.main, services_.cursor)) {}

ScreenCapture::~ScreenCapture() {
  activityClock_.cancel();
  pointer_->stop();
}

void ScreenCapture::init() {
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  activityClock_ = services_.audioQueue->every(1.0, [weak] {
    if (auto self = weak.lock()) self->activityTick();
  });
  if (services_.audioSystem) {
    services_.audioSystem->watchAudioOutput(services_.audioQueue, [weak] {
      if (auto self = weak.lock()) self->outputChanged();
    });
  }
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
    fail("screenRecordingDenied", ticket);
    return;
  }
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.worker->post([weak, ticket] {
    if (auto self = weak.lock()) self->begin(ticket);
  });
}

void ScreenCapture::stop() {
  std::vector<StreamPtr> old;
  {
    std::lock_guard lock(lock_);
    ++generation_;
    if (stream_) old.push_back(stream_);
    old.insert(old.end(), extras_.begin(), extras_.end());
    clearStreams();
    config_.reset();
    frameHandler_ = nullptr;
    errorHandler_ = nullptr;
    audioHandler_ = nullptr;
    audioKbps_ = 0;
    streamAudio_ = false;
    started_ = false;
  }
  pipeline_->shutdown();
  pointer_->stop();
  for (auto& stream : old) stream->stop({});
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.audioQueue->post([weak] {
    if (auto self = weak.lock()) self->updateTap();
  });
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
    streamAudio_ = streamSoundRule();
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

void ScreenCapture::setAudio(int64_t kbps, OnPacket onPacket) {
  {
    std::lock_guard lock(lock_);
    audioKbps_ = kbps;
    audioHandler_ = kbps >= 1 ? std::move(onPacket) : nullptr;
  }
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.audioQueue->post([weak] {
    auto self = weak.lock();
    if (!self) return;
    // A new rate takes effect with a new encoder, whose first packet carries
    // the decoder configuration again.
    self->encoder_.reset();
    self->updateTap();
  });
}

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
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.worker->post([weak, stream, ticket, done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) return done(false);
    self->services_.backend->shareableContent(
        [weak, stream, ticket, done = std::move(done)](CaptureResult<ShareableContent> result) mutable {
          auto self = weak.lock();
          if (!self) return done(false);
          if (!result.ok()) {
            tavrin::Log::info("display switch failed: " + result.error.description);
            return done(false);
          }
          self->switchWithContent(std::move(stream), ticket, std::move(*result.value), std::move(done));
        });
  });
}

void ScreenCapture::switchWithContent(StreamPtr stream, int64_t ticket, ShareableContent content,
                                      std::function<void(bool)> done) {
  const auto wanted = services_.selection->current();
  const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                    [&](const ShareableDisplay& d) { return d.id == wanted; });
  if (display == content.displays.end()) return done(false);
  auto contentFilter = filter(*display, content);
  const auto info = services_.backend->contentInfo(contentFilter);
  const auto pixels = pixelSize(*display, info.ok() ? *info.value : platform::ContentInfo{{}, 1});

  tavrin::StreamConfig config;
  bool sound = false;
  {
    std::lock_guard lock(lock_);
    if (generation_ != ticket || stream_ != stream || !config_) return done(false);
    filter_ = contentFilter;
    nativeSize_ = pixels;
    config = *config_;
    sound = streamAudio_;
  }
  const auto size = VideoPipeline::outputSize(pixels.first, pixels.second, config.maxEdge);
  pipeline_->configure(size.first, size.second, config);
  auto bounds = services_.displays->bounds(display->id);
  if (bounds.isEmpty()) bounds = display->frame;
  watchPointer(bounds, size.first);

  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  auto failed = [](const CaptureError& error, std::function<void(bool)>& done) {
    tavrin::Log::info("display switch failed: " + error.description);
    done(false);
  };
  stream->updateFilter(contentFilter, [weak, stream, size, config, sound, failed,
                                       done = std::move(done)](std::optional<CaptureError> error) mutable {
    if (error) return failed(*error, done);
    stream->updateConfiguration(
        streamConfiguration(size.first, size.second, config, sound),
        [weak, size, failed, done = std::move(done)](std::optional<CaptureError> error) mutable {
          if (error) return failed(*error, done);
          auto self = weak.lock();
          if (!self) return done(false);
          self->pipeline_->requestKeyFrame();
          self->switchLine_.write("display switched without restarting: " + std::to_string(size.first) + "x" +
                                  std::to_string(size.second));
          done(true);
        });
  });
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

bool ScreenCapture::mutesMac() const {
  std::lock_guard lock(lock_);
  return tapping_;
}

void ScreenCapture::drawPointer(bool draw) {
  std::lock_guard lock(lock_);
  drawsPointer_ = draw;
}

void ScreenCapture::setMuteMac(bool mute) {
  {
    std::lock_guard lock(lock_);
    muteMac_ = mute;
  }
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.audioQueue->post([weak] {
    if (auto self = weak.lock()) self->updateTap();
  });
}

void ScreenCapture::setOnMutingChanged(OnBool callback) {
  std::lock_guard lock(lock_);
  onMutingChanged_ = std::move(callback);
}

void ScreenCapture::setOnPlayingChanged(OnBool callback) {
  std::lock_guard lock(lock_);
  onPlayingChanged_ = std::move(callback);
}

void ScreenCapture::setHiddenWindows(HiddenWindows provider) {
  std::lock_guard lock(lock_);
  hiddenWindows_ = std::move(provider);
}

// ---- Pieces shared by the steps --------------------------------------------

platform::StreamConfiguration ScreenCapture::streamConfiguration(int width, int height,
                                                                 const tavrin::StreamConfig& config,
                                                                 bool capturesAudio) {
  platform::StreamConfiguration c;
  c.width = width;
  c.height = height;
  c.minimumFrameInterval = 1.0 / static_cast<double>(config.fps < 2 ? 1 : config.fps);
  c.showsCursor = false;
  c.capturesAudio = capturesAudio;
  c.sampleRate = sampleRate;
  c.channelCount = channelCount;
  c.excludesCurrentProcessAudio = true;
  c.queueDepth = queueDepth;
  return c;
}

bool ScreenCapture::isComplete(const platform::ScreenSample& sample) {
  return sample.picture && sample.status && *sample.status == int64_t(platform::FrameStatus::complete);
}

const char* ScreenCapture::couldNotStartWord(const CaptureError& error, platform::CaptureBackend& backend) {
  if (error.is(CaptureError::userDeclined) || !backend.preflightScreenCapture()) return "screenRecordingDenied";
  return "captureFailed";
}

std::string ScreenCapture::statisticsLine(int64_t callbacks, double maxGap, float peak) {
  const auto gap = static_cast<int64_t>(std::floor(std::max(0.0, maxGap) * 1000));
  const long decibels = peak > 0 ? std::lround(20 * std::log10(static_cast<double>(peak))) : -999;
  return "audio capture: " + std::to_string(callbacks) + " callbacks, max gap " + std::to_string(gap) + "ms, peak " +
         std::to_string(decibels) + " dB";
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

ScreenCapture::StreamPtr ScreenCapture::makeStream(const platform::ContentFilter& filter,
                                                  const platform::StreamConfiguration& configuration, bool withSound,
                                                  std::optional<CaptureError>& added) {
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  auto stream = services_.backend->makeStream(filter, configuration,
                                              [weak](platform::CaptureStream& stream, const CaptureError& error) {
                                                if (auto self = weak.lock()) self->stoppedByItself(stream, error);
                                              });
  added = stream->addScreenOutput(services_.captureQueue,
                                  [weak](platform::CaptureStream& s, const platform::ScreenSample& sample) {
                                    if (auto self = weak.lock()) self->screenOutput(s, sample);
                                  });
  if (!added && withSound) {
    added = stream->addAudioOutput(services_.audioQueue,
                                   [weak](platform::CaptureStream& s, const tavrin::AudioBuffer& buffer) {
                                     if (auto self = weak.lock()) self->encodeAudio(buffer, s);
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

bool ScreenCapture::streamSoundRule() const {
  if (audioKbps_ < 1) return false;
  // Without a tap-capable system the stream is the only source.
  if (!services_.audioSystem) return true;
  return !tapping_ && (!muteMac_ || tapFailed_);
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

void ScreenCapture::switchStreamAudio(StreamPtr stream, bool on, std::pair<int, int> size,
                                      tavrin::StreamConfig config, int64_t ticket) {
  audioLine_.write(std::string("audio capture ") + (on ? "on" : "off"));
  reconfigure(std::move(stream), streamConfiguration(size.first, size.second, config, on), ticket,
              "audio switch failed: ");
}

void ScreenCapture::reconfigure(StreamPtr stream, platform::StreamConfiguration configuration, int64_t ticket,
                                std::string failureLine) {
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  stream->updateConfiguration(std::move(configuration), [weak, ticket, failureLine = std::move(failureLine)](
                                                            std::optional<CaptureError> error) {
    auto self = weak.lock();
    if (!self || !error) return;
    tavrin::Log::info(failureLine + error->description);
    self->fail("captureFailed", ticket);
  });
}

// ---- Begin sequence --------------------------------------------------------

void ScreenCapture::begin(int64_t ticket) {
  auto job = std::make_shared<Begin>();
  job->ticket = ticket;
  readContent(std::move(job));
}

void ScreenCapture::readContent(std::shared_ptr<Begin> job) {
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.backend->shareableContent([weak, job](CaptureResult<ShareableContent> result) {
    auto self = weak.lock();
    if (!self) return;
    if (!result.ok()) {
      self->couldNotStart(result.error, job->ticket);
      return;
    }
    self->beginWithContent(job, std::move(*result.value));
  });
}

void ScreenCapture::beginWithContent(std::shared_ptr<Begin> job, ShareableContent content) {
  job->content = std::move(content);
  const auto fitID = services_.selection->fitVirtualID();
  if (fitID && services_.selection->current() == *fitID) {
    const auto& displays = job->content.displays;
    const bool listed =
        std::any_of(displays.begin(), displays.end(), [&](const ShareableDisplay& d) { return d.id == *fitID; });
    if (!listed && job->retries < fitWaitTries) {
      waitForFit(std::move(job));
      return;
    }
    if (job->retries > 0) {
      const int waited = static_cast<int>(std::lround(job->retries * fitWaitStep * 1000));
      tavrin::Log::info("fit: the virtual display was listed for capture after " + std::to_string(waited) + " ms");
    }
  }
  if (services_.selection->requestedID() == DisplaySelection::all && beginMosaic(job)) return;
  beginOneDisplay(std::move(job));
}

// The virtual display of a fresh fit takes a moment to be listed for capture.
void ScreenCapture::waitForFit(std::shared_ptr<Begin> job) {
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.worker->postAfter(fitWaitStep, [weak, job] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->lock_);
      if (self->generation_ != job->ticket) return;
    }
    ++job->retries;
    self->readContent(job);
  });
}

bool ScreenCapture::beginMosaic(const std::shared_ptr<Begin>& job) {
  const auto listed = services_.selection->listedIDs();
  if (listed.size() < 2) return false;
  std::vector<ShareableDisplay> found;
  for (auto id : listed) {
    for (const auto& d : job->content.displays) {
      if (d.id == id) {
        found.push_back(d);
        break;
      }
    }
  }
  if (found.size() < 2) return false;

  // One density for the whole canvas: the sharpest display's.
  double pixelsPerPoint = 1;
  bool measured = false;
  for (const auto& d : found) {
    const auto info = services_.backend->contentInfo(platform::ContentFilter{d, {}});
    if (!info.ok() || !std::isfinite(info.value->pointPixelScale) || info.value->pointPixelScale <= 0) continue;
    pixelsPerPoint = measured ? std::max(pixelsPerPoint, info.value->pointPixelScale) : info.value->pointPixelScale;
    measured = true;
  }

  tavrin::StreamConfig config;
  bool sound = false;
  {
    std::lock_guard lock(lock_);
    if (generation_ != job->ticket || !config_) return true;
    config = *config_;
    sound = streamSoundRule();
  }

  std::vector<MosaicLayout::Display> places;
  for (const auto& d : found) {
    auto bounds = services_.displays->bounds(d.id);
    if (bounds.isEmpty()) bounds = d.frame;
    places.push_back({d.id, bounds});
  }
  auto layout = MosaicLayout::make(places, pixelsPerPoint, config.maxEdge);
  if (!layout) return true;

  std::vector<StreamPtr> streams;
  std::vector<platform::DisplayID> ids;
  for (size_t i = 0; i < layout->tiles.size(); ++i) {
    const auto& tile = layout->tiles[i];
    const auto display =
        std::find_if(found.begin(), found.end(), [&](const ShareableDisplay& d) { return d.id == tile.id; });
    if (display == found.end()) continue;
    // Only the first display's stream ever carries the sound.
    const bool first = i == 0;
    std::optional<CaptureError> added;
    auto stream = makeStream(filter(*display, job->content),
                             streamConfiguration(tile.width, tile.height, config, first && sound), first, added);
    if (added) {
      couldNotStart(*added, job->ticket);
      return true;
    }
    streams.push_back(std::move(stream));
    ids.push_back(tile.id);
  }
  if (streams.empty()) return true;

  auto composer = std::make_shared<MosaicComposer>(*layout);
  {
    std::lock_guard lock(lock_);
    if (generation_ != job->ticket) return true;
    stream_ = streams.front();
    extras_.assign(streams.begin() + 1, streams.end());
    mosaic_ = composer;
    mosaicDisplays_ = ids;
    filter_.reset();
    nativeSize_ = {layout->width, layout->height};
    streamAudio_ = sound;
    started_ = false;
  }

  pipeline_->configure(layout->width, layout->height, config);
  // The pointer is placed on the whole canvas.
  watchPointer(layout->bounds, layout->width);

  const std::string shown = "showing " + std::to_string(streams.size()) +
                            " displays side by side: " + std::to_string(layout->width) + "x" +
                            std::to_string(layout->height);
  startMosaicStream(job->ticket, std::move(streams), 0, shown);
  return true;
}

// Starts the streams one after the other, each once the one before it runs.
void ScreenCapture::startMosaicStream(int64_t ticket, std::vector<StreamPtr> streams, size_t index,
                                      std::string shown) {
  if (index == streams.size()) {
    tavrin::Log::info(shown);
    started(ticket, std::move(streams));
    return;
  }
  auto stream = streams[index];
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  stream->start([weak, ticket, streams = std::move(streams), index,
                 shown = std::move(shown)](std::optional<CaptureError> error) mutable {
    auto self = weak.lock();
    if (!self) return;
    if (!error) {
      self->startMosaicStream(ticket, std::move(streams), index + 1, std::move(shown));
      return;
    }
    // The device gets the error and no half-black picture: what already runs
    // stops before the failure is reported.
    {
      std::lock_guard lock(self->lock_);
      if (self->generation_ == ticket && self->stream_ == streams.front()) self->clearStreams();
    }
    for (size_t i = 0; i < index; ++i) streams[i]->stop({});
    self->couldNotStart(*error, ticket);
  });
}

void ScreenCapture::beginOneDisplay(std::shared_ptr<Begin> job) {
  const auto& content = job->content;
  const auto& selection = *services_.selection;
  const auto shown = services_.selection->current();
  if (const auto fitID = selection.fitVirtualID()) {
    tavrin::Log::info("fit: capture wants " + std::to_string(shown) + ", virtual " + std::to_string(*fitID) +
                      ", listed " + joinIDs(content.displays) + ", requested " +
                      std::to_string(selection.requestedID()) + ", main " +
                      std::to_string(services_.displays->mainDisplay()));
  }
  const ShareableDisplay* display = nullptr;
  for (const auto& d : content.displays) {
    if (d.id == shown) {
      display = &d;
      break;
    }
  }
  if (!display) {
    for (const auto& d : content.displays) {
      if (d.mirrors == 0) {
        display = &d;
        break;
      }
    }
  }
  if (!display && !content.displays.empty()) display = &content.displays.front();
  if (!display) {
    fail("noDisplay", job->ticket);
    return;
  }

  auto contentFilter = filter(*display, content);
  auto info = services_.backend->contentInfo(contentFilter);
  if (!info.ok()) {
    couldNotStart(info.error, job->ticket);
    return;
  }
  const auto [pixelWidth, pixelHeight] = pixelSize(*display, *info.value);

  tavrin::StreamConfig config;
  bool sound = false;
  {
    std::lock_guard lock(lock_);
    if (generation_ != job->ticket || !config_) return;
    config = *config_;
    sound = streamSoundRule();
  }

  const auto size = VideoPipeline::outputSize(pixelWidth, pixelHeight, config.maxEdge);
  std::optional<CaptureError> added;
  auto stream = makeStream(contentFilter, streamConfiguration(size.first, size.second, config, sound), true, added);
  if (added) {
    couldNotStart(*added, job->ticket);
    return;
  }

  {
    std::lock_guard lock(lock_);
    if (generation_ != job->ticket) return;
    stream_ = stream;
    filter_ = contentFilter;
    nativeSize_ = {pixelWidth, pixelHeight};
    streamAudio_ = sound;
    started_ = false;
  }

  pipeline_->configure(size.first, size.second, config);
  auto bounds = services_.displays->bounds(display->id);
  if (bounds.isEmpty()) bounds = display->frame;
  watchPointer(bounds, size.first);

  const int64_t ticket = job->ticket;
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  stream->start([weak, ticket, stream](std::optional<CaptureError> error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      self->couldNotStart(*error, ticket);
      return;
    }
    self->started(ticket, {stream});
  });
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
      const bool rule = streamSoundRule();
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

void ScreenCapture::couldNotStart(const CaptureError& error, int64_t ticket) {
  tavrin::Log::info("screen capture could not start: " + error.description);
  fail(couldNotStartWord(error, *services_.backend), ticket);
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
        const auto at = std::find_if(extras_.begin(), extras_.end(), [&](const StreamPtr& s) { return s.get() == &stream; });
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

// ---- Sound side (audio queue) ----------------------------------------------

void ScreenCapture::updateTap() {
  int64_t kbps = 0;
  bool mute = false;
  {
    std::lock_guard lock(lock_);
    kbps = audioKbps_;
    mute = muteMac_;
  }
  if (kbps >= 1 && mute) {
    if (!tap_ && services_.audioSystem) {
      auto tap = std::make_unique<SystemAudioTap>(services_.audioSystem, true);
      tap->stop();
      std::weak_ptr<ScreenCapture> weak = weak_from_this();
      auto error = tap->begin(services_.audioQueue, [weak](tavrin::AudioBuffer buffer) {
        if (auto self = weak.lock()) self->deliverTapped(buffer);
      });
      if (error) {
        tap->stop();
        {
          std::lock_guard lock(lock_);
          tapFailed_ = true;
        }
        tavrin::Log::info("audio tap failed: " + error->description());
      } else {
        tap_ = std::move(tap);
        {
          std::lock_guard lock(lock_);
          tapFailed_ = false;
        }
        tavrin::Log::info("audio from the Core Audio tap; the Mac is muted");
      }
    }
  } else if (tap_) {
    tap_->stop();
    tap_.reset();
    tavrin::Log::info("audio tap stopped; the Mac plays again");
  }
  bool off = false;
  {
    std::lock_guard lock(lock_);
    off = audioKbps_ < 1;
  }
  if (off) noteSilence();
  bool changed = false;
  const bool tapping = tap_ != nullptr;
  {
    std::lock_guard lock(lock_);
    changed = tapping_ != tapping;
    tapping_ = tapping;
  }
  if (changed) {
    // The other source may deliver another PCM format.
    encoder_.reset();
    callMain(true, tapping);
  }
  reconcileStreamAudio();
}

void ScreenCapture::reconcileStreamAudio() {
  StreamPtr stream;
  bool on = false;
  std::pair<int, int> size;
  tavrin::StreamConfig config;
  int64_t ticket = 0;
  {
    std::lock_guard lock(lock_);
    if (!stream_ || !config_ || !started_) return;
    const bool rule = streamSoundRule();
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

void ScreenCapture::encodeAudio(const tavrin::AudioBuffer& buffer, platform::CaptureStream& from) {
  int64_t kbps = 0;
  OnPacket handler;
  {
    std::lock_guard lock(lock_);
    if (stream_.get() != &from || tapping_) return;
    kbps = audioKbps_;
    handler = audioHandler_;
  }
  if (handler && kbps > 0) deliver(buffer, kbps, handler);
}

void ScreenCapture::deliverTapped(const tavrin::AudioBuffer& buffer) {
  int64_t kbps = 0;
  OnPacket handler;
  {
    std::lock_guard lock(lock_);
    if (!tapping_) return;
    kbps = audioKbps_;
    handler = audioHandler_;
  }
  if (!handler || kbps < 1) return;
  const float peak = tavrin::SoundActivity::peak(buffer);
  const bool stuck = stuckWatch_.feed(StuckSoundWatch::fingerprint(buffer), peak < tavrin::SoundActivity::threshold);
  if (stuck) {
    const double now = services_.clock->uptime();
    const bool remake = now - lastTapRemake_ > tapRemakeInterval;
    tavrin::Log::info(std::string("the audio tap repeats the same sound") + (remake ? "; making it again" : ""));
    if (remake) {
      lastTapRemake_ = now;
      std::weak_ptr<ScreenCapture> weak = weak_from_this();
      services_.audioQueue->post([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->tap_) {
          self->tap_->stop();
          self->tap_.reset();
        }
        self->updateTap();
      });
      return;
    }
  }
  deliver(buffer, kbps, handler);
}

void ScreenCapture::deliver(const tavrin::AudioBuffer& buffer, int64_t kbps, const OnPacket& handler) {
  countCallback();
  noteLevel(tavrin::SoundActivity::peak(buffer));
  const int rate = static_cast<int>(std::clamp<int64_t>(kbps, 1, 100000));
  if (!encoder_ || encoder_->kbps() != rate) {
    encoder_ = AudioEncoder::make(*services_.audioConverters, rate);
    if (!encoder_) return;
  }
  if (auto packet = encoder_->encode(buffer)) handler(*packet);
}

void ScreenCapture::countCallback() {
  const double now = services_.clock->uptime();
  if (audioLastAt_ > 0) audioMaxGap_ = std::max(audioMaxGap_, now - audioLastAt_);
  audioLastAt_ = now;
  ++audioCallbacks_;
  if (now - audioWindowStart_ >= statisticsWindow) {
    if (audioWindowStart_ > 0) tavrin::Log::info(statisticsLine(audioCallbacks_, audioMaxGap_, audioPeak_));
    audioWindowStart_ = now;
    audioCallbacks_ = 0;
    audioMaxGap_ = 0;
    audioPeak_ = 0;
  }
}

void ScreenCapture::noteLevel(float peak) {
  audioPeak_ = std::max(audioPeak_, peak);
  if (auto playing = activity_.feed(peak, services_.clock->uptime())) {
    tavrin::Log::info(std::string("sound ") + (*playing ? "playing" : "quiet"));
    callMain(false, *playing);
  }
}

void ScreenCapture::noteSilence() {
  if (!activity_.isPlaying()) return;
  activity_ = tavrin::SoundActivity(activityHold);
  callMain(false, false);
}

void ScreenCapture::activityTick() {
  if (!activity_.isPlaying()) return;
  if (auto playing = activity_.tick(services_.clock->uptime()); playing && !*playing) {
    tavrin::Log::info("sound quiet (no buffers)");
    callMain(false, false);
  }
}

void ScreenCapture::outputChanged() {
  if (!tap_) return;
  tavrin::Log::info("audio output changed; making the tap again");
  tap_->stop();
  tap_.reset();
  updateTap();
}

void ScreenCapture::callMain(bool muting, bool value) {
  std::weak_ptr<ScreenCapture> weak = weak_from_this();
  services_.main->post([weak, muting, value] {
    auto self = weak.lock();
    if (!self) return;
    OnBool callback;
    {
      std::lock_guard lock(self->lock_);
      callback = muting ? self->onMutingChanged_ : self->onPlayingChanged_;
    }
    if (callback) callback(value);
  });
}

}  // namespace qel
