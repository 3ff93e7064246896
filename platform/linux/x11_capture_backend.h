#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "core/queue.h"
#include "platform/audio_system.h"
#include "platform/capture_backend.h"
#include "platform/linux/x11_display_services.h"

namespace platform::linux {

// Screen capture of an X11 screen. Each RandR monitor is a display, with the
// ids of X11DisplayServices; X11 has no points, so a display's scale is 1.
//
// A stream grabs its monitor's rectangle of the root window with the SHM
// extension on a thread of its own ("tavrin.grab") and converts the BGRA
// pixels to NV12 (BT.709, video range) at the configured output size: at the
// monitor's own size directly (BgraToNv12), scaled with libswscale. It
// delivers a picture only when the Damage extension reports a change inside
// the rectangle (every time where Damage is missing), at most at the
// configured rate; at the monitor's own size only the changed parts are read
// and converted, over a copy of the picture delivered before. While nothing
// changes the thread sleeps until the server reports something. Its sound is
// what the sound server's default output plays (StreamSoundFeed), or
// silence without a server library, delivered on `ticker`.
//
// While a filter names windows to leave out, the stream grabs a picture
// composed without them (X11WindowComposer): every picture is then composed
// and read whole, and changes of the windows beneath wake it. A new filter is
// answered once the grab thread has taken it. Where the server cannot
// compose, the windows stay in the picture (logged once).
//
// The windows listed are the children of the root, mapped or not (unmapped
// is how a window is transparent here, and a filter must be able to leave
// it out before it shows), and, after a window manager's frame, the windows
// managed inside it.
class X11CaptureBackend final : public CaptureBackend, public std::enable_shared_from_this<X11CaptureBackend> {
 public:
  // Nothing when `displayName` ($DISPLAY when empty) cannot be reached.
  // `sound`: the sound server whose default output the streams carry;
  // nothing: they carry silence.
  static std::shared_ptr<X11CaptureBackend> open(const std::string& displayName, tavrin::QueuePtr ticker,
                                                 tavrin::ClockPtr clock, std::shared_ptr<AudioSystem> sound = nullptr);
  ~X11CaptureBackend() override;

  void shareableContent(std::function<void(CaptureResult<ShareableContent>)> done) override;
  CaptureResult<ContentInfo> contentInfo(const ContentFilter& filter) override;
  std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                            OnStopped onStopped) override;
  bool preflightScreenCapture() override { return true; }

 private:
  X11CaptureBackend(std::string displayName, std::unique_ptr<X11DisplayServices> displays, void* connection,
                    tavrin::QueuePtr ticker, tavrin::ClockPtr clock, std::shared_ptr<AudioSystem> sound);

  std::string displayName_;
  std::unique_ptr<X11DisplayServices> displays_;
  std::mutex mutex_;  // guards the window-listing connection
  void* connection_;
  tavrin::QueuePtr ticker_;
  tavrin::ClockPtr clock_;
  std::shared_ptr<AudioSystem> sound_;
};

}  // namespace platform::linux
