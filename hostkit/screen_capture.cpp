#include "hostkit/screen_capture.h"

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

// What a begin sets up: one stream per display, in the order of the picture.
struct ScreenCapture::Install {
  struct Stream {
    platform::ContentFilter filter;
    platform::StreamConfiguration configuration;
    platform::DisplayID display = 0;
    bool withSound = false;
  };
  std::vector<Stream> streams;
  tavrin::StreamConfig config;
  // Whether the first stream carries sound.
  bool sound = false;
  // The pixels captured, and the size of the picture sent.
  std::pair<int, int> nativeSize{0, 0};
  std::pair<int, int> outputSize{0, 0};
  // Where the pointer is followed, in global display coordinates.
  tavrin::Rect pointerBounds;
  // Several displays: their composer; one display: nothing.
  std::shared_ptr<MosaicComposer> mosaic;
  // Logged once every stream runs; empty: nothing.
  std::string shown;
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

ScreenCapture::~ScreenCapture() { pointer_->stop(); }

void ScreenCapture::init() {
  sound_ = CaptureSound::make(
      {services_.audioQueue, services_.main, services_.clock, services_.audioConverters, services_.audioSystem},
      tavrin::weakly(this, &ScreenCapture::reconcileStreamAudio));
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
    streamAudio_ = false;
    started_ = false;
  }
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
  bool sameSize = false;
  {
    std::lock_guard lock(lock_);
    if (generation_ != ticket || stream_ != stream || !config_) return done(false);
    filter_ = contentFilter;
    sameSize = nativeSize_ == pixels;
    nativeSize_ = pixels;
    config = *config_;
    sound = streamAudio_;
  }
  const auto size = VideoPipeline::outputSize(pixels.first, pixels.second, config.maxEdge);
  // A display of the size shown keeps the running encoder: the key frame
  // asked for below starts its picture cleanly. A new encoder per switch
  // (tens of milliseconds and threads of its own) let a flood of switches
  // starve the rest of the host.
  if (!sameSize) pipeline_->configure(size.first, size.second, config);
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
    sound = sound_->wantsStreamSound();
  }

  std::vector<MosaicLayout::Display> places;
  for (const auto& d : found) {
    auto bounds = services_.displays->bounds(d.id);
    if (bounds.isEmpty()) bounds = d.frame;
    places.push_back({d.id, bounds});
  }
  auto layout = MosaicLayout::make(places, pixelsPerPoint, config.maxEdge);
  if (!layout) return true;

  Install install;
  for (size_t i = 0; i < layout->tiles.size(); ++i) {
    const auto& tile = layout->tiles[i];
    const auto display =
        std::find_if(found.begin(), found.end(), [&](const ShareableDisplay& d) { return d.id == tile.id; });
    if (display == found.end()) continue;
    // Only the first display's stream ever carries the sound.
    const bool first = i == 0;
    install.streams.push_back({filter(*display, job->content),
                               streamConfiguration(tile.width, tile.height, config, first && sound), tile.id, first});
  }
  install.config = config;
  install.sound = sound;
  install.nativeSize = {layout->width, layout->height};
  install.outputSize = install.nativeSize;
  // The pointer is placed on the whole canvas.
  install.pointerBounds = layout->bounds;
  install.mosaic = std::make_shared<MosaicComposer>(*layout);
  install.shown = "showing " + std::to_string(install.streams.size()) +
                  " displays side by side: " + std::to_string(layout->width) + "x" + std::to_string(layout->height);
  installStreams(job->ticket, std::move(install));
  return true;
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
    sound = sound_->wantsStreamSound();
  }

  Install install;
  install.config = config;
  install.sound = sound;
  install.nativeSize = {pixelWidth, pixelHeight};
  install.outputSize = VideoPipeline::outputSize(pixelWidth, pixelHeight, config.maxEdge);
  install.streams.push_back({contentFilter,
                             streamConfiguration(install.outputSize.first, install.outputSize.second, config, sound),
                             display->id, true});
  install.pointerBounds = services_.displays->bounds(display->id);
  if (install.pointerBounds.isEmpty()) install.pointerBounds = display->frame;
  installStreams(job->ticket, std::move(install));
}

void ScreenCapture::installStreams(int64_t ticket, Install install) {
  std::vector<StreamPtr> streams;
  std::vector<platform::DisplayID> ids;
  for (const auto& planned : install.streams) {
    std::optional<CaptureError> added;
    auto stream = makeStream(planned.filter, planned.configuration, planned.withSound, added);
    if (added) {
      couldNotStart(*added, ticket);
      return;
    }
    streams.push_back(std::move(stream));
    ids.push_back(planned.display);
  }
  if (streams.empty()) return;

  {
    std::lock_guard lock(lock_);
    if (generation_ != ticket) return;
    stream_ = streams.front();
    extras_.assign(streams.begin() + 1, streams.end());
    mosaic_ = install.mosaic;
    if (mosaic_) {
      mosaicDisplays_ = std::move(ids);
      filter_.reset();
    } else {
      mosaicDisplays_.clear();
      filter_ = install.streams.front().filter;
    }
    nativeSize_ = install.nativeSize;
    streamAudio_ = install.sound;
    started_ = false;
  }

  pipeline_->configure(install.outputSize.first, install.outputSize.second, install.config);
  watchPointer(install.pointerBounds, install.outputSize.first);
  startStreams(ticket, std::move(streams), 0, std::move(install.shown));
}

void ScreenCapture::startStreams(int64_t ticket, std::vector<StreamPtr> streams, size_t index, std::string shown) {
  if (index == streams.size()) {
    if (!shown.empty()) tavrin::Log::info(shown);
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
      self->startStreams(ticket, std::move(streams), index + 1, std::move(shown));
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
