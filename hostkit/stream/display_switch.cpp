#include "hostkit/stream/display_switch.h"

#include <algorithm>
#include <string>

#include "core/log.h"
#include "hostkit/stream/capture_start.h"

namespace qel {

using platform::CaptureError;
using platform::CaptureResult;
using platform::ShareableContent;
using platform::ShareableDisplay;

std::shared_ptr<DisplaySwitch> DisplaySwitch::make(Services services, std::weak_ptr<Owner> owner) {
  return std::shared_ptr<DisplaySwitch>(new DisplaySwitch(std::move(services), std::move(owner)));
}

DisplaySwitch::DisplaySwitch(Services services, std::weak_ptr<Owner> owner)
    : services_(std::move(services)), owner_(std::move(owner)) {}

template <class Step>
void DisplaySwitch::onWorker(JobPtr job, Step step) {
  services_.worker->post([weak = weak_from_this(), job = std::move(job), step = std::move(step)]() mutable {
    auto self = weak.lock();
    if (!self) return job->done(false);
    step(*self, job);
  });
}

void DisplaySwitch::run(StreamPtr stream, int64_t ticket, Done done) {
  auto job = std::make_shared<Job>(Job{std::move(stream), ticket, std::move(done)});
  onWorker(std::move(job), [](DisplaySwitch& self, const JobPtr& job) {
    self.services_.backend->shareableContent(
        [weak = self.weak_from_this(), job](CaptureResult<ShareableContent> result) {
          auto self = weak.lock();
          if (!self) return job->done(false);
          self->onWorker(job, [result = std::move(result)](DisplaySwitch& self, const JobPtr& job) mutable {
            if (!result.ok()) {
              tavrin::Log::info("display switch failed: " + result.error.description);
              return job->done(false);
            }
            self.withContent(job, std::move(*result.value));
          });
        });
  });
}

void DisplaySwitch::withContent(const JobPtr& job, ShareableContent content) {
  auto owner = owner_.lock();
  if (!owner) return job->done(false);
  const auto wanted = services_.selection->current();
  const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                    [&](const ShareableDisplay& d) { return d.id == wanted; });
  if (display == content.displays.end()) return job->done(false);
  auto contentFilter = owner->filter(*display, content);
  const auto info = services_.backend->contentInfo(contentFilter);
  const auto pixels = CaptureStart::pixelSize(*display, info.ok() ? *info.value : platform::ContentInfo{{}, 1});
  const auto adopted = owner->adopt(job->ticket, job->stream, contentFilter, pixels);
  if (!adopted) return job->done(false);

  const auto size = VideoPipeline::outputSize(pixels.first, pixels.second, adopted->config.maxEdge);
  // A display of the size shown keeps the running encoder: the key frame
  // asked for at the end starts its picture cleanly. A new encoder per switch
  // (tens of milliseconds and threads of its own) let a flood of switches
  // starve the rest of the host.
  if (!adopted->sameSize) services_.pipeline->configure(size.first, size.second, adopted->config);
  auto bounds = services_.displays->bounds(display->id);
  if (bounds.isEmpty()) bounds = display->frame;
  owner->watchPointer(bounds, size.first);

  auto configuration = CaptureStart::streamConfiguration(size.first, size.second, adopted->config, adopted->sound);
  job->stream->updateFilter(contentFilter,
                            [weak = weak_from_this(), job, configuration, size](std::optional<CaptureError> error) {
                              auto self = weak.lock();
                              if (!self) return job->done(false);
                              self->onWorker(job, [error, configuration, size](DisplaySwitch& self, const JobPtr& job) {
                                if (error) return failed(*job, *error);
                                self.applyConfiguration(job, configuration, size);
                              });
                            });
}

void DisplaySwitch::applyConfiguration(const JobPtr& job, platform::StreamConfiguration configuration,
                                       std::pair<int, int> size) {
  job->stream->updateConfiguration(
      std::move(configuration), [weak = weak_from_this(), job, size](std::optional<CaptureError> error) {
        auto self = weak.lock();
        if (!self) return job->done(false);
        self->onWorker(job, [error, size](DisplaySwitch& self, const JobPtr& job) {
          if (error) return failed(*job, *error);
          self.services_.pipeline->requestKeyFrame();
          self.switchLine_.write("display switched without restarting: " + std::to_string(size.first) + "x" +
                                 std::to_string(size.second));
          job->done(true);
        });
      });
}

void DisplaySwitch::failed(const Job& job, const CaptureError& error) {
  tavrin::Log::info("display switch failed: " + error.description);
  job.done(false);
}

}  // namespace qel
