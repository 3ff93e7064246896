#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "platform/capture_backend.h"
#include "platform/stream_outputs.h"

namespace platform::fake {

class CaptureBackend;

// A stream of the scripted backend: records what it was asked and lets a
// test push buffers into its outputs and stop it with an error.
class CaptureStream final : public platform::CaptureStream, public std::enable_shared_from_this<CaptureStream> {
 public:
  CaptureStream(std::weak_ptr<CaptureBackend> backend, ContentFilter filter, StreamConfiguration configuration,
                platform::CaptureBackend::OnStopped onStopped);

  std::optional<CaptureError> addScreenOutput(tavrin::QueuePtr queue, OnScreen onScreen) override;
  std::optional<CaptureError> addAudioOutput(tavrin::QueuePtr queue, OnAudio onAudio) override;
  void start(CaptureDone done) override;
  void stop(CaptureDone done) override;
  void updateConfiguration(StreamConfiguration configuration, CaptureDone done) override;
  void updateFilter(ContentFilter filter, CaptureDone done) override;

  // Posts a screen buffer to the screen output's queue; false without one.
  bool pushScreen(PicturePtr picture, std::optional<int64_t> status = int64_t(0));
  bool pushAudio(tavrin::AudioBuffer buffer);
  // The stream stops by itself: the stop callback runs on the caller's thread.
  void stopWithError(CaptureError error);

  // Every configuration, the one it was made with first.
  std::vector<StreamConfiguration> configurations() const;
  StreamConfiguration configuration() const;
  std::vector<ContentFilter> filters() const;
  ContentFilter filter() const;
  bool hasScreenOutput() const;
  bool hasAudioOutput() const;
  // Whether capture runs now (started and not stopped since).
  bool running() const;
  int starts() const;
  int stops() const;

 private:
  friend class CaptureBackend;
  void finish(std::optional<CaptureError> error, CaptureDone done, std::function<void()> onSuccess = {});

  std::weak_ptr<CaptureBackend> backend_;
  platform::CaptureBackend::OnStopped onStopped_;
  mutable std::mutex mutex_;
  std::vector<StreamConfiguration> configurations_;
  std::vector<ContentFilter> filters_;
  StreamOutputs outputs_;
  bool running_ = false;
  int starts_ = 0;
  int stops_ = 0;
};

// The scripted capture framework: a test sets the displays and windows,
// makes any step fail, holds completions until it releases them, and reads
// back every stream made.
class CaptureBackend final : public platform::CaptureBackend, public std::enable_shared_from_this<CaptureBackend> {
 public:
  enum class Step { content, addOutput, start, stop, updateConfiguration, updateFilter, contentInfo };

  static std::shared_ptr<CaptureBackend> make() { return std::make_shared<CaptureBackend>(); }

  // A display of `width` x `height` pixels at scale 1, mirroring nothing.
  static ShareableDisplay display(DisplayID id, int width, int height, double x = 0, double y = 0);

  void setDisplays(std::vector<ShareableDisplay> displays);
  void setWindows(std::vector<ShareableWindow> windows);
  // The content information of one display's filters, instead of its frame
  // at its scale.
  void setContentInfo(DisplayID id, ContentInfo info);
  void setPermitted(bool permitted);
  // Makes every later call of that step fail with `error` (nothing: succeed).
  void fail(Step step, std::optional<CaptureError> error);

  // While held, completions (content, start, stop, updates) wait until the
  // test releases them, oldest first.
  void setHolding(bool holding);
  size_t held() const;
  // Runs the oldest held completion; false when none waits.
  bool releaseOne();
  void releaseAll();

  std::vector<std::shared_ptr<CaptureStream>> streams() const;
  std::shared_ptr<CaptureStream> lastStream() const;
  int contentRequests() const;

  void shareableContent(std::function<void(CaptureResult<ShareableContent>)> done) override;
  CaptureResult<ContentInfo> contentInfo(const ContentFilter& filter) override;
  std::shared_ptr<platform::CaptureStream> makeStream(const ContentFilter& filter,
                                                      const StreamConfiguration& configuration,
                                                      OnStopped onStopped) override;
  bool preflightScreenCapture() override;

 private:
  friend class CaptureStream;
  std::optional<CaptureError> failure(Step step) const;
  // Runs `work` now, or keeps it while holding.
  void complete(std::function<void()> work);

  mutable std::mutex mutex_;
  ShareableContent content_;
  std::map<DisplayID, ContentInfo> infos_;
  std::map<Step, CaptureError> failures_;
  bool permitted_ = true;
  bool holding_ = false;
  std::deque<std::function<void()>> held_;
  std::vector<std::shared_ptr<CaptureStream>> streams_;
  int contentRequests_ = 0;
};

}  // namespace platform::fake
