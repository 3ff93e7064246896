#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/capture_backend.h"
#include "platform/synthetic_capture.h"

namespace qel::app::test {

// The synthetic screen, whose newest stream a test can end as if the system
// had stopped it.
class StoppableBackend final : public platform::CaptureBackend {
 public:
  explicit StoppableBackend(std::shared_ptr<platform::SyntheticCaptureBackend> inner) : inner_(std::move(inner)) {}

  void shareableContent(std::function<void(platform::CaptureResult<platform::ShareableContent>)> done) override {
    inner_->shareableContent(std::move(done));
  }
  platform::CaptureResult<platform::ContentInfo> contentInfo(const platform::ContentFilter& filter) override {
    return inner_->contentInfo(filter);
  }
  std::shared_ptr<platform::CaptureStream> makeStream(const platform::ContentFilter& filter,
                                                      const platform::StreamConfiguration& configuration,
                                                      OnStopped onStopped) override {
    auto stream = inner_->makeStream(filter, configuration, onStopped);
    std::lock_guard lock(mutex_);
    latest_ = {stream, std::move(onStopped)};
    ++made_;
    return stream;
  }
  bool preflightScreenCapture() override { return true; }

  // Ends the newest stream with a failure that is not the user's doing.
  void endLatest() {
    std::pair<std::weak_ptr<platform::CaptureStream>, OnStopped> latest;
    {
      std::lock_guard lock(mutex_);
      latest = latest_;
    }
    auto stream = latest.first.lock();
    if (!stream || !latest.second) return;
    stream->stop({});
    latest.second(*stream, platform::CaptureError{platform::CaptureError::captureDomain, platform::CaptureError::failed,
                                                  "the stream ended"});
  }
  int streamsMade() const {
    std::lock_guard lock(mutex_);
    return made_;
  }

 private:
  std::shared_ptr<platform::SyntheticCaptureBackend> inner_;
  mutable std::mutex mutex_;
  std::pair<std::weak_ptr<platform::CaptureStream>, OnStopped> latest_;
  int made_ = 0;
};

}  // namespace qel::app::test
