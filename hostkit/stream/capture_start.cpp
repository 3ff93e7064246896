#include "hostkit/stream/capture_start.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "hostkit/stream/video_pipeline.h"
#include "platform/picture.h"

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

}  // namespace

// One start in flight.
struct CaptureStart::Job {
  int64_t ticket = 0;
  ShareableContent content;
  int retries = 0;
};

std::shared_ptr<CaptureStart> CaptureStart::make(Services services, std::weak_ptr<Owner> owner) {
  return std::shared_ptr<CaptureStart>(new CaptureStart(std::move(services), std::move(owner)));
}

CaptureStart::CaptureStart(Services services, std::weak_ptr<Owner> owner)
    : services_(std::move(services)), owner_(std::move(owner)) {}

template <class Step>
void CaptureStart::onWorker(Step step) {
  services_.worker->post([weak = weak_from_this(), step = std::move(step)]() mutable {
    if (auto self = weak.lock()) step(*self);
  });
}

bool CaptureStart::current(const Job& job) const { return job.ticket == epoch_; }

void CaptureStart::begin(int64_t ticket) {
  onWorker([ticket](CaptureStart& self) {
    // Two starts on two threads may post out of order: the newer ticket wins.
    if (ticket < self.epoch_) return;
    self.epoch_ = ticket;
    auto job = std::make_shared<Job>();
    job->ticket = ticket;
    self.readContent(std::move(job));
  });
}

void CaptureStart::cancel(int64_t ticket) {
  onWorker([ticket](CaptureStart& self) { self.epoch_ = std::max(self.epoch_, ticket); });
}

// ---- Reading what can be captured -----------------------------------------

void CaptureStart::readContent(JobPtr job) {
  services_.backend->shareableContent([weak = weak_from_this(), job](CaptureResult<ShareableContent> result) {
    auto self = weak.lock();
    if (!self) return;
    self->onWorker([job, result = std::move(result)](CaptureStart& self) mutable {
      if (!self.current(*job)) return;
      if (!result.ok()) return self.couldNotStart(result.error, *job);
      self.withContent(job, std::move(*result.value));
    });
  });
}

void CaptureStart::withContent(JobPtr job, ShareableContent content) {
  auto owner = owner_.lock();
  if (!owner) return;
  job->content = std::move(content);
  auto& selection = *services_.selection;
  const auto fitID = selection.fitVirtualID();
  if (fitID && selection.current() == *fitID) {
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
  if (selection.requestedID() == DisplaySelection::all && beginMosaic(job, *owner)) return;
  beginOneDisplay(job, *owner);
}

void CaptureStart::waitForFit(JobPtr job) {
  services_.worker->postAfter(fitWaitStep, [weak = weak_from_this(), job] {
    auto self = weak.lock();
    if (!self || !self->current(*job)) return;
    ++job->retries;
    self->readContent(job);
  });
}

// ---- Planning ---------------------------------------------------------------

bool CaptureStart::beginMosaic(const JobPtr& job, Owner& owner) {
  const auto listed = services_.selection->listedIDs();
  if (listed.size() < 2) return false;
  std::vector<ShareableDisplay> found;
  for (auto id : listed) {
    const auto& displays = job->content.displays;
    const auto d =
        std::find_if(displays.begin(), displays.end(), [&](const ShareableDisplay& d) { return d.id == id; });
    if (d != displays.end()) found.push_back(*d);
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

  const auto wish = owner.wish(job->ticket);
  if (!wish) return true;
  std::vector<MosaicLayout::Display> places;
  for (const auto& d : found) {
    auto bounds = services_.displays->bounds(d.id);
    if (bounds.isEmpty()) bounds = d.frame;
    places.push_back({d.id, bounds});
  }
  auto layout = MosaicLayout::make(places, pixelsPerPoint, wish->config.maxEdge);
  if (!layout) return true;

  CapturePlan plan;
  for (size_t i = 0; i < layout->tiles.size(); ++i) {
    const auto& tile = layout->tiles[i];
    const auto display =
        std::find_if(found.begin(), found.end(), [&](const ShareableDisplay& d) { return d.id == tile.id; });
    if (display == found.end()) continue;
    // Only the first display's stream ever carries the sound.
    const bool first = i == 0;
    plan.streams.push_back({owner.filter(*display, job->content),
                            streamConfiguration(tile.width, tile.height, wish->config, first && wish->sound), tile.id,
                            first});
  }
  plan.config = wish->config;
  plan.sound = wish->sound;
  plan.nativeSize = {layout->width, layout->height};
  plan.outputSize = plan.nativeSize;
  // The pointer is placed on the whole canvas.
  plan.pointerBounds = layout->bounds;
  plan.mosaic = std::make_shared<MosaicComposer>(*layout);
  plan.shown = "showing " + std::to_string(plan.streams.size()) +
               " displays side by side: " + std::to_string(layout->width) + "x" + std::to_string(layout->height);
  install(job, std::move(plan));
  return true;
}

void CaptureStart::beginOneDisplay(const JobPtr& job, Owner& owner) {
  const auto& content = job->content;
  auto& selection = *services_.selection;
  const auto shown = selection.current();
  if (const auto fitID = selection.fitVirtualID()) {
    tavrin::Log::info("fit: capture wants " + std::to_string(shown) + ", virtual " + std::to_string(*fitID) +
                      ", listed " + joinIDs(content.displays) + ", requested " +
                      std::to_string(selection.requestedID()) + ", main " +
                      std::to_string(services_.displays->mainDisplay()));
  }
  const auto& displays = content.displays;
  auto display =
      std::find_if(displays.begin(), displays.end(), [&](const ShareableDisplay& d) { return d.id == shown; });
  if (display == displays.end())
    display = std::find_if(displays.begin(), displays.end(), [](const ShareableDisplay& d) { return d.mirrors == 0; });
  if (display == displays.end()) display = displays.begin();
  if (display == displays.end()) {
    owner.fail("noDisplay", job->ticket);
    return;
  }

  auto contentFilter = owner.filter(*display, content);
  auto info = services_.backend->contentInfo(contentFilter);
  if (!info.ok()) {
    couldNotStart(info.error, *job);
    return;
  }
  const auto pixels = pixelSize(*display, *info.value);
  const auto wish = owner.wish(job->ticket);
  if (!wish) return;

  CapturePlan plan;
  plan.config = wish->config;
  plan.sound = wish->sound;
  plan.nativeSize = pixels;
  plan.outputSize = VideoPipeline::outputSize(pixels.first, pixels.second, wish->config.maxEdge);
  plan.streams.push_back({contentFilter,
                          streamConfiguration(plan.outputSize.first, plan.outputSize.second, wish->config, wish->sound),
                          display->id, true});
  plan.pointerBounds = services_.displays->bounds(display->id);
  if (plan.pointerBounds.isEmpty()) plan.pointerBounds = display->frame;
  install(job, std::move(plan));
}

// ---- Making and starting the streams ---------------------------------------

void CaptureStart::install(const JobPtr& job, CapturePlan plan) {
  auto owner = owner_.lock();
  if (!owner) return;
  std::vector<StreamPtr> streams;
  for (const auto& planned : plan.streams) {
    std::optional<CaptureError> added;
    auto stream = owner->makeStream(planned, added);
    if (added) {
      couldNotStart(*added, *job);
      return;
    }
    streams.push_back(std::move(stream));
  }
  if (streams.empty() || !owner->install(job->ticket, plan, streams)) return;
  startStreams(job, std::move(streams), 0, std::move(plan.shown));
}

void CaptureStart::startStreams(JobPtr job, std::vector<StreamPtr> streams, size_t index, std::string shown) {
  if (!current(*job)) {
    // A start or stop came while these streams were starting: they show nothing.
    for (const auto& stream : streams) stream->stop({});
    return;
  }
  if (index == streams.size()) {
    if (!shown.empty()) tavrin::Log::info(shown);
    if (auto owner = owner_.lock()) owner->started(job->ticket, std::move(streams));
    return;
  }
  auto stream = streams[index];
  stream->start([weak = weak_from_this(), job, streams = std::move(streams), index,
                 shown = std::move(shown)](std::optional<CaptureError> error) mutable {
    auto self = weak.lock();
    if (!self) return;
    self->onWorker([job, streams = std::move(streams), index, shown = std::move(shown),
                    error = std::move(error)](CaptureStart& self) mutable {
      if (error) return self.startFailed(job, streams, index, *error);
      self.startStreams(job, std::move(streams), index + 1, std::move(shown));
    });
  });
}

void CaptureStart::startFailed(const JobPtr& job, const std::vector<StreamPtr>& streams, size_t failed,
                               const CaptureError& error) {
  // The device gets the error and no half-black picture: what already runs
  // stops before the failure is reported.
  if (auto owner = owner_.lock()) owner->abandon(job->ticket, streams.front());
  for (size_t i = 0; i < failed; ++i) streams[i]->stop({});
  couldNotStart(error, *job);
}

void CaptureStart::couldNotStart(const CaptureError& error, const Job& job) {
  tavrin::Log::info("screen capture could not start: " + error.description);
  if (auto owner = owner_.lock()) owner->fail(couldNotStartWord(error, *services_.backend), job.ticket);
}

// ---- Pieces the capture shares ---------------------------------------------

platform::StreamConfiguration CaptureStart::streamConfiguration(int width, int height,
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

std::pair<int, int> CaptureStart::pixelSize(const ShareableDisplay& display, const platform::ContentInfo& info) {
  const int width = roundedPixels(info.contentRect.width * info.pointPixelScale);
  const int height = roundedPixels(info.contentRect.height * info.pointPixelScale);
  if ((width <= 0 || height <= 0) && display.width > 0 && display.height > 0) return {display.width, display.height};
  return {width, height};
}

const char* CaptureStart::couldNotStartWord(const CaptureError& error, platform::CaptureBackend& backend) {
  if (error.is(CaptureError::userDeclined) || !backend.preflightScreenCapture()) return "screenRecordingDenied";
  return "captureFailed";
}

}  // namespace qel
