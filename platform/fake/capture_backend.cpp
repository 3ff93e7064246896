#include "platform/fake/capture_backend.h"

namespace platform::fake {

CaptureStream::CaptureStream(std::weak_ptr<CaptureBackend> backend, ContentFilter filter,
                             StreamConfiguration configuration, platform::CaptureBackend::OnStopped onStopped)
    : backend_(std::move(backend)),
      onStopped_(std::move(onStopped)),
      configurations_{configuration},
      filters_{std::move(filter)} {}

// Calls `done` with the scripted outcome, through the backend's holding, or at
// once when the backend is gone.
void CaptureStream::finish(std::optional<CaptureError> error, CaptureDone done, std::function<void()> onSuccess) {
  auto work = [error, done = std::move(done), onSuccess = std::move(onSuccess)] {
    if (!error && onSuccess) onSuccess();
    if (done) done(error);
  };
  if (auto backend = backend_.lock()) {
    backend->complete(std::move(work));
  } else {
    work();
  }
}

std::optional<CaptureError> CaptureStream::addScreenOutput(tavrin::QueuePtr queue, OnScreen onScreen) {
  if (auto backend = backend_.lock()) {
    if (auto error = backend->failure(CaptureBackend::Step::addOutput)) return error;
  }
  outputs_.setScreen(std::move(queue), std::move(onScreen));
  return std::nullopt;
}

std::optional<CaptureError> CaptureStream::addAudioOutput(tavrin::QueuePtr queue, OnAudio onAudio) {
  if (auto backend = backend_.lock()) {
    if (auto error = backend->failure(CaptureBackend::Step::addOutput)) return error;
  }
  outputs_.setAudio(std::move(queue), std::move(onAudio));
  return std::nullopt;
}

void CaptureStream::start(CaptureDone done) {
  auto backend = backend_.lock();
  auto error = backend ? backend->failure(CaptureBackend::Step::start) : std::nullopt;
  {
    std::lock_guard lock(mutex_);
    ++starts_;
  }
  finish(error, std::move(done), [self = shared_from_this()] {
    std::lock_guard lock(self->mutex_);
    self->running_ = true;
  });
}

void CaptureStream::stop(CaptureDone done) {
  auto backend = backend_.lock();
  auto error = backend ? backend->failure(CaptureBackend::Step::stop) : std::nullopt;
  {
    std::lock_guard lock(mutex_);
    ++stops_;
    running_ = false;
  }
  finish(error, std::move(done));
}

void CaptureStream::updateConfiguration(StreamConfiguration configuration, CaptureDone done) {
  auto backend = backend_.lock();
  auto error = backend ? backend->failure(CaptureBackend::Step::updateConfiguration) : std::nullopt;
  finish(error, std::move(done), [self = shared_from_this(), configuration] {
    std::lock_guard lock(self->mutex_);
    self->configurations_.push_back(configuration);
  });
}

void CaptureStream::updateFilter(ContentFilter filter, CaptureDone done) {
  auto backend = backend_.lock();
  auto error = backend ? backend->failure(CaptureBackend::Step::updateFilter) : std::nullopt;
  finish(error, std::move(done), [self = shared_from_this(), filter = std::move(filter)] {
    std::lock_guard lock(self->mutex_);
    self->filters_.push_back(filter);
  });
}

bool CaptureStream::pushScreen(PicturePtr picture, std::optional<int64_t> status) {
  return outputs_.postScreen(shared_from_this(), ScreenSample{std::move(picture), status});
}

bool CaptureStream::pushAudio(tavrin::AudioBuffer buffer) {
  return outputs_.postAudio(shared_from_this(), std::move(buffer));
}

void CaptureStream::stopWithError(CaptureError error) {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  if (onStopped_) onStopped_(*this, error);
}

std::vector<StreamConfiguration> CaptureStream::configurations() const {
  std::lock_guard lock(mutex_);
  return configurations_;
}

StreamConfiguration CaptureStream::configuration() const {
  std::lock_guard lock(mutex_);
  return configurations_.back();
}

std::vector<ContentFilter> CaptureStream::filters() const {
  std::lock_guard lock(mutex_);
  return filters_;
}

ContentFilter CaptureStream::filter() const {
  std::lock_guard lock(mutex_);
  return filters_.back();
}

bool CaptureStream::hasScreenOutput() const { return outputs_.hasScreen(); }

bool CaptureStream::hasAudioOutput() const { return outputs_.hasAudio(); }

bool CaptureStream::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int CaptureStream::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

int CaptureStream::stops() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

ShareableDisplay CaptureBackend::display(DisplayID id, int width, int height, double x, double y) {
  return ShareableDisplay{id, width, height, {x, y, double(width), double(height)}, 1, 0};
}

void CaptureBackend::setDisplays(std::vector<ShareableDisplay> displays) {
  std::lock_guard lock(mutex_);
  content_.displays = std::move(displays);
}

void CaptureBackend::setWindows(std::vector<ShareableWindow> windows) {
  std::lock_guard lock(mutex_);
  content_.windows = std::move(windows);
}

void CaptureBackend::setContentInfo(DisplayID id, ContentInfo info) {
  std::lock_guard lock(mutex_);
  infos_[id] = info;
}

void CaptureBackend::setPermitted(bool permitted) {
  std::lock_guard lock(mutex_);
  permitted_ = permitted;
}

void CaptureBackend::fail(Step step, std::optional<CaptureError> error) {
  std::lock_guard lock(mutex_);
  if (error) {
    failures_[step] = *error;
  } else {
    failures_.erase(step);
  }
}

void CaptureBackend::setHolding(bool holding) {
  std::lock_guard lock(mutex_);
  holding_ = holding;
}

size_t CaptureBackend::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

bool CaptureBackend::releaseOne() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return false;
    work = std::move(held_.front());
    held_.pop_front();
  }
  work();
  return true;
}

void CaptureBackend::releaseAll() {
  while (releaseOne()) {
  }
}

std::vector<std::shared_ptr<CaptureStream>> CaptureBackend::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

std::shared_ptr<CaptureStream> CaptureBackend::lastStream() const {
  std::lock_guard lock(mutex_);
  return streams_.empty() ? nullptr : streams_.back();
}

int CaptureBackend::contentRequests() const {
  std::lock_guard lock(mutex_);
  return contentRequests_;
}

void CaptureBackend::shareableContent(std::function<void(CaptureResult<ShareableContent>)> done) {
  std::optional<CaptureError> error;
  ShareableContent content;
  {
    std::lock_guard lock(mutex_);
    ++contentRequests_;
    auto found = failures_.find(Step::content);
    if (found != failures_.end()) error = found->second;
    content = content_;
  }
  complete([error, content = std::move(content), done = std::move(done)] {
    done(error ? CaptureResult<ShareableContent>::failure(*error) : CaptureResult<ShareableContent>::success(content));
  });
}

CaptureResult<ContentInfo> CaptureBackend::contentInfo(const ContentFilter& filter) {
  if (auto error = failure(Step::contentInfo)) return CaptureResult<ContentInfo>::failure(*error);
  std::lock_guard lock(mutex_);
  auto found = infos_.find(filter.display.id);
  if (found != infos_.end()) return CaptureResult<ContentInfo>::success(found->second);
  const auto& d = filter.display;
  return CaptureResult<ContentInfo>::success({{0, 0, d.frame.width, d.frame.height}, d.scale});
}

std::shared_ptr<platform::CaptureStream> CaptureBackend::makeStream(const ContentFilter& filter,
                                                                    const StreamConfiguration& configuration,
                                                                    OnStopped onStopped) {
  auto stream = std::make_shared<CaptureStream>(weak_from_this(), filter, configuration, std::move(onStopped));
  std::lock_guard lock(mutex_);
  streams_.push_back(stream);
  return stream;
}

bool CaptureBackend::preflightScreenCapture() {
  std::lock_guard lock(mutex_);
  return permitted_;
}

std::optional<CaptureError> CaptureBackend::failure(Step step) const {
  std::lock_guard lock(mutex_);
  auto found = failures_.find(step);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

void CaptureBackend::complete(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (holding_) {
      held_.push_back(std::move(work));
      return;
    }
  }
  work();
}

}  // namespace platform::fake
