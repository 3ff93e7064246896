#include "platform/linux/x11_capture_backend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/bgra_to_nv12.h"
#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_window_composer.h"
#include "platform/stream_outputs.h"
#include "platform/stream_sound_feed.h"
#include "platform/synthetic_capture.h"

namespace platform::linux {
namespace {

::Display* xdisplay(void* d) { return static_cast<::Display*>(d); }

CaptureError xError(std::string text) { return {CaptureError::captureDomain, CaptureError::failed, std::move(text)}; }

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Area&) const = default;
  bool meets(const XRectangle& r) const {
    return r.x < x + width && x < r.x + r.width && r.y < y + height && y < r.y + r.height;
  }
};

// One connection's grab of one rectangle of the root window, and its
// conversion to NV12 at the output size. Used by one thread only.
class Grabber {
 public:
  ~Grabber() { close(); }

  std::optional<CaptureError> open(const std::string& name) {
    noteXErrors();
    display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display_) return xError("the X display cannot be reached");
    root_ = DefaultRootWindow(display_);
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    useShm_ = XShmQueryVersion(display_, &major, &minor, &pixmaps) != 0;
    int error = 0;
    if (XDamageQueryExtension(display_, &damageEvent_, &error) && XFixesQueryExtension(display_, &major, &error)) {
      damage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
      parts_ = XFixesCreateRegion(display_, nullptr, 0);
    }
    // A monitor can be unplugged or removed under a running grab.
    if (XRRQueryExtension(display_, &randrEvent_, &error)) {
      XRRSelectInput(display_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
      watchesLayout_ = true;
    }
    composer_ = std::make_unique<X11WindowComposer>(display_, root_);
    return std::nullopt;
  }

  // Leaves these windows out of the pictures from now on (see
  // X11WindowComposer); with none, grabs the screen as it is.
  void leaveOut(const std::vector<uint32_t>& windows) {
    if (!windows.empty() && !composer_->available()) {
      if (!warnedUncomposable_) {
        tavrin::Log::info("capture: windows cannot be left out of the picture here (no Composite or RENDER)");
        warnedUncomposable_ = true;
      }
      return;
    }
    const bool was = composer_->composing();
    composer_->leaveOut(windows);
    if (was || composer_->composing()) composedChanged_ = true;
  }

  // Whether the monitor `id` is still there. Read at once when the server
  // reports a change of outputs or of the screen, and otherwise once a
  // second: monitors defined by hand come and go without an event.
  bool monitorStillThere(DisplayID id, double now) {
    pollEvents();
    if (!watchesLayout_ || id == 0) return true;
    if (!layoutChanged_ && now < nextLayoutCheck_) return true;
    layoutChanged_ = false;
    nextLayoutCheck_ = now + 1;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count);
    if (!monitors) return true;  // unreadable: keep going rather than stop on a guess
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = static_cast<DisplayID>(monitors[i].name) == id;
    XRRFreeMonitors(monitors);
    return found;
  }

  // Grabs `area`, clipped to the screen, from now on.
  std::optional<CaptureError> setArea(Area area) {
    const int screen = DefaultScreen(display_);
    const int screenWidth = DisplayWidth(display_, screen);
    const int screenHeight = DisplayHeight(display_, screen);
    area.x = std::clamp(area.x, 0, std::max(0, screenWidth - 1));
    area.y = std::clamp(area.y, 0, std::max(0, screenHeight - 1));
    area.width = std::min(area.width, screenWidth - area.x);
    area.height = std::min(area.height, screenHeight - area.y);
    if (area.width < 1 || area.height < 1) return xError("the display lies outside the X screen");
    if (area == area_ && (image_ || !useShm_)) return std::nullopt;
    releaseImage();
    area_ = area;
    dirty_.clear();
    everything_ = true;
    if (!useShm_) return std::nullopt;
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                             nullptr, &shm_, area.width, area.height);
    if (!image_) return xError("no shared-memory image");
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      releaseImage();
      return xError("no shared memory");
    }
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    clearXError();
    const bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &shm_);
    XSync(display_, False);
    // Gone once both sides detach, even if this process dies.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached || lastXError()) {
      if (shm_.shmaddr == reinterpret_cast<char*>(-1)) shm_.shmaddr = nullptr;
      useShm_ = false;  // a remote server: plain grabs instead
      releaseImage();
    } else {
      attached_ = true;
    }
    return std::nullopt;
  }

  // Whether the area changed since the last call (always without Damage).
  // The changed rectangles, in the area's pixels, are kept for the next grab.
  bool changed() {
    pollEvents();
    if (composer_->composing()) {
      // The screen shows what is left out: changes are those of the composed
      // windows, and the picture is composed whole.
      if (damaged_) {
        damaged_ = false;
        XDamageSubtract(display_, damage_, None, None);
      }
      everything_ = true;
      return std::exchange(composedChanged_, false);
    }
    if (!damage_) {
      everything_ = true;
      return true;
    }
    if (!damaged_) return false;
    damaged_ = false;
    XDamageSubtract(display_, damage_, None, parts_);
    int count = 0;
    XRectangle* rectangles = XFixesFetchRegion(display_, parts_, &count);
    bool hit = false;
    for (int i = 0; i < count; ++i) {
      if (!area_.meets(rectangles[i])) continue;
      hit = true;
      const int left = std::max<int>(rectangles[i].x, area_.x) - area_.x;
      const int top = std::max<int>(rectangles[i].y, area_.y) - area_.y;
      const int right = std::min<int>(rectangles[i].x + rectangles[i].width, area_.x + area_.width) - area_.x;
      const int bottom = std::min<int>(rectangles[i].y + rectangles[i].height, area_.y + area_.height) - area_.y;
      dirty_.push_back({left, top, right - left, bottom - top});
    }
    if (rectangles) XFree(rectangles);
    // Parts that pile up while nothing is grabbed are read as a whole.
    if (dirty_.size() > maxParts) {
      dirty_.clear();
      everything_ = true;
    }
    return hit;
  }

  // Forgets what changed: the next grab reads the whole area.
  void changedEverywhere() { everything_ = true; }

  // Whether the server tells of changes (else every grab reads anew).
  bool reportsChanges() const { return damage_ != 0 || composer_->composing(); }

  // Sleeps until the server has something to say, `wake` is readable, or
  // `seconds` passed, whichever comes first; returns at once when events
  // already wait.
  void waitForServer(int wake, double seconds) {
    if (XEventsQueued(display_, QueuedAfterFlush) > 0) return;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake, POLLIN, 0}};
    poll(fds, 2, static_cast<int>(seconds * 1000));
  }

  // Grabs the area and converts it into `picture`. At the area's own size,
  // with Damage, only what changed since `previous` (the last picture
  // delivered, which stays as it is) is read and converted; the rest is
  // copied from `previous`.
  std::optional<CaptureError> grab(Picture& picture, const Picture* previous) {
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    std::vector<PixelRect> parts = std::move(dirty_);
    dirty_.clear();
    const bool whole = std::exchange(everything_, false);
    const bool unscaled = area_.width == picture.width() && area_.height == picture.height();
    if (unscaled && !whole && previous && image_ && image_->bits_per_pixel == 32 &&
        previous->width() == picture.width() && previous->height() == picture.height() && fewParts(parts)) {
      return grabParts(picture, *previous, parts, begun);
    }
    ::Drawable source = root_;
    int x = area_.x;
    int y = area_.y;
    if (composer_->composing()) {
      source = composer_->compose(area_.x, area_.y, area_.width, area_.height);
      if (!source) return xError("the windows cannot be composed");
      x = 0;
      y = 0;
    }
    clearXError();
    XImage* image = image_;
    if (image_) {
      if (!XShmGetImage(display_, source, image_, x, y, AllPlanes) || lastXError()) {
        return xError("the screen cannot be read");
      }
    } else {
      image = XGetImage(display_, source, x, y, static_cast<unsigned>(area_.width), static_cast<unsigned>(area_.height),
                        AllPlanes, ZPixmap);
      if (!image || lastXError()) {
        if (image) XDestroyImage(image);
        return xError("the screen cannot be read");
      }
    }
    const auto grabbed = Clock::now();
    auto result = convert(*image, picture);
    if (image != image_) XDestroyImage(image);
    picture.grabSeconds = std::chrono::duration<double>(grabbed - begun).count();
    picture.convertSeconds = std::chrono::duration<double>(Clock::now() - grabbed).count();
    return result;
  }

 private:
  void pollEvents() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (damage_ && event.type == damageEvent_ + XDamageNotify &&
          reinterpret_cast<const XDamageNotifyEvent&>(event).damage == damage_) {
        damaged_ = true;
      } else if (watchesLayout_ &&
                 (event.type == randrEvent_ + RRScreenChangeNotify || event.type == randrEvent_ + RRNotify)) {
        XRRUpdateConfiguration(&event);
        layoutChanged_ = true;
      } else if (composer_->take(event)) {
        composedChanged_ = true;
      }
    }
  }

  // Whether reading the parts one by one is cheaper than reading the whole
  // area: each part costs a round trip to the server, and a picture that
  // changed mostly is converted whole anyway.
  bool fewParts(const std::vector<PixelRect>& parts) const {
    if (parts.empty() || parts.size() > maxParts) return false;
    int64_t pixels = 0;
    for (const auto& part : parts) pixels += int64_t(part.width) * part.height;
    return pixels * 2 < int64_t(area_.width) * area_.height;
  }

  // The picture as `previous`, with the parts read anew.
  std::optional<CaptureError> grabParts(Picture& picture, const Picture& previous, const std::vector<PixelRect>& parts,
                                        std::chrono::steady_clock::time_point begun) {
    using Clock = std::chrono::steady_clock;
    Clock::duration reading{};
    for (int plane = 0; plane < Picture::planeCount; ++plane) {
      std::memcpy(picture.data(plane), previous.data(plane),
                  static_cast<size_t>(previous.stride(plane)) * static_cast<size_t>(previous.planeHeight(plane)));
    }
    const int screen = DefaultScreen(display_);
    for (const auto& wanted : parts) {
      const PixelRect part = BgraToNv12::evenArea(wanted, picture.width(), picture.height());
      if (part.width <= 0 || part.height <= 0) continue;
      // A view of the shared segment at the part's size: the server writes
      // the part at the start of the segment, rows part.width pixels apart.
      XImage* view =
          XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                          shm_.shmaddr, &shm_, static_cast<unsigned>(part.width), static_cast<unsigned>(part.height));
      if (!view) return xError("no shared-memory image");
      const auto asked = Clock::now();
      clearXError();
      const bool read = XShmGetImage(display_, root_, view, area_.x + part.x, area_.y + part.y, AllPlanes) &&
                        !lastXError() && view->bits_per_pixel == 32;
      reading += Clock::now() - asked;
      if (read) {
        BgraToNv12::convert(reinterpret_cast<const uint8_t*>(view->data), view->bytes_per_line, picture, part);
      }
      XDestroyImage(view);  // frees the header only: the segment stays
      if (!read) return xError("the screen cannot be read");
    }
    picture.grabSeconds = std::chrono::duration<double>(reading).count();
    picture.convertSeconds = std::chrono::duration<double>(Clock::now() - begun - reading).count();
    return std::nullopt;
  }

  std::optional<CaptureError> convert(const XImage& image, Picture& picture) {
    if (image.bits_per_pixel != 32) return xError("the X screen is not 32 bits per pixel");
    if (image.width == picture.width() && image.height == picture.height() && image.width % 2 == 0 &&
        image.height % 2 == 0) {
      // Same size: straight to NV12, without the scaler.
      BgraToNv12::convert(reinterpret_cast<const uint8_t*>(image.data), image.bytes_per_line, picture,
                          {0, 0, image.width, image.height});
      return std::nullopt;
    }
    const std::tuple key{image.width, image.height, picture.width(), picture.height()};
    if (!sws_ || swsKey_ != key) {
      if (sws_) sws_freeContext(sws_);
      sws_ = sws_getContext(image.width, image.height, AV_PIX_FMT_BGR0, picture.width(), picture.height(),
                            AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!sws_) return xError("no scaler for that size");
      // Full-range RGB in, BT.709 video range out.
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(sws_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
      swsKey_ = key;
    }
    const uint8_t* source[4] = {reinterpret_cast<const uint8_t*>(image.data), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {image.bytes_per_line, 0, 0, 0};
    uint8_t* target[4] = {picture.data(0), picture.data(1), nullptr, nullptr};
    const int targetStride[4] = {picture.stride(0), picture.stride(1), 0, 0};
    sws_scale(sws_, source, sourceStride, 0, image.height, target, targetStride);
    return std::nullopt;
  }

  void releaseImage() {
    if (attached_) {
      XShmDetach(display_, &shm_);
      XSync(display_, False);
      attached_ = false;
    }
    if (image_) {
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (shm_.shmaddr) {
      shmdt(shm_.shmaddr);
      shm_.shmaddr = nullptr;
    }
  }

  void close() {
    if (sws_) sws_freeContext(sws_);
    sws_ = nullptr;
    if (!display_) return;
    composer_.reset();
    releaseImage();
    if (damage_) XDamageDestroy(display_, damage_);
    if (parts_) XFixesDestroyRegion(display_, parts_);
    XCloseDisplay(display_);
    display_ = nullptr;
  }

  ::Display* display_ = nullptr;
  ::Window root_ = 0;
  bool useShm_ = false;
  bool attached_ = false;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  Area area_;
  int damageEvent_ = 0;
  Damage damage_ = 0;
  bool damaged_ = false;
  XserverRegion parts_ = 0;
  int randrEvent_ = 0;
  bool watchesLayout_ = false;
  bool layoutChanged_ = false;
  double nextLayoutCheck_ = 0;
  // What changed since the last grab, in the area's pixels, and whether the
  // next grab must read everything regardless.
  std::vector<PixelRect> dirty_;
  bool everything_ = true;
  static constexpr size_t maxParts = 16;
  std::unique_ptr<X11WindowComposer> composer_;
  bool composedChanged_ = false;
  bool warnedUncomposable_ = false;
  SwsContext* sws_ = nullptr;
  std::tuple<int, int, int, int> swsKey_{0, 0, 0, 0};
};

// Lists, after a frame of the window manager, the windows it manages inside
// (those with WM_STATE, a few levels down), with their root rectangles: a
// filter names those, and the capture leaves out their frames.
void listManagedWindows(::Display* d, ::Window top, std::vector<ShareableWindow>& windows) {
  const ::Atom wmState = XInternAtom(d, "WM_STATE", False);
  const auto managed = [&](::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    clearXError();
    const bool read = XGetWindowProperty(d, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                                         &data) == Success &&
                      !lastXError();
    if (data) XFree(data);
    return read && type != 0;
  };
  if (managed(top)) return;  // not a frame: the window itself is listed
  std::vector<::Window> level{top};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<::Window> next;
    for (const auto parent : level) {
      ::Window root = 0;
      ::Window up = 0;
      ::Window* children = nullptr;
      unsigned count = 0;
      clearXError();
      if (!XQueryTree(d, parent, &root, &up, &children, &count) || lastXError()) continue;
      for (unsigned i = count; i-- > 0;) {
        XWindowAttributes attributes;
        clearXError();
        if (!XGetWindowAttributes(d, children[i], &attributes) || lastXError()) continue;
        if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
        if (!managed(children[i])) {
          next.push_back(children[i]);
          continue;
        }
        int x = 0;
        int y = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child)) continue;
        windows.push_back({static_cast<uint32_t>(children[i]),
                           {double(x), double(y), double(attributes.width), double(attributes.height)}});
      }
      if (children) XFree(children);
    }
    level = std::move(next);
  }
}

Area areaOf(const ContentFilter& filter) {
  const auto& f = filter.display.frame;
  return {static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
          static_cast<int>(std::lround(f.width)), static_cast<int>(std::lround(f.height))};
}

class X11Stream final : public OutputtingStream, public std::enable_shared_from_this<X11Stream> {
 public:
  X11Stream(std::string displayName, ContentFilter filter, StreamConfiguration configuration,
            CaptureBackend::OnStopped onStopped, tavrin::QueuePtr ticker, tavrin::ClockPtr clock,
            std::shared_ptr<AudioSystem> sound)
      : displayName_(std::move(displayName)),
        onStopped_(std::move(onStopped)),
        ticker_(std::move(ticker)),
        clock_(std::move(clock)),
        sound_(std::move(sound)),
        filter_(std::move(filter)),
        configuration_(configuration) {}
  ~X11Stream() override {
    halt();
    if (wake_ >= 0) close(wake_);
  }

  void start(CaptureDone done) override {
    std::unique_lock lock(mutex_);
    if (thread_.joinable()) {
      lock.unlock();
      reply(done);
      return;
    }
    // A stop that came first (its start was given up while on its way) is
    // final: a grab started now would hold this stream for ever, with
    // nobody left to stop it.
    if (halted_) {
      lock.unlock();
      reply(done, xError("the stream was stopped before it started"));
      return;
    }
    auto grabber = std::make_unique<Grabber>();
    auto error = grabber->open(displayName_);
    if (!error) error = grabber->setArea(areaOf(filter_));
    if (!error && !validSize(configuration_)) error = xError("the output size is out of range");
    if (error) {
      lock.unlock();
      reply(done, error);
      return;
    }
    stopping_ = false;
    thread_ = std::thread([self = shared_from_this(), grabber = std::move(grabber)]() mutable {
      pthread_setname_np(pthread_self(), "tavrin.grab");
      self->run(*grabber);
    });
    lock.unlock();
    updateSound();
    reply(done);
  }

  void stop(CaptureDone done) override {
    halt();
    reply(done);
  }

  void updateConfiguration(StreamConfiguration configuration, CaptureDone done) override {
    if (!validSize(configuration)) {
      reply(done, xError("the output size is out of range"));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      configuration_ = configuration;
    }
    wakeUp();
    updateSound();
    reply(done);
  }

  // A running stream answers once its grab thread has taken the filter, so
  // a window shown after the answer is never in a picture.
  void updateFilter(ContentFilter filter, CaptureDone done) override {
    bool running = false;
    {
      std::lock_guard lock(mutex_);
      filter_ = std::move(filter);
      running = thread_.joinable() && !stopping_;
      if (running) filterAnswers_.push_back(std::move(done));
    }
    if (!running) {
      reply(done);
      return;
    }
    wakeUp();
  }

 private:
  static bool validSize(const StreamConfiguration& c) {
    return c.width >= 2 && c.height >= 2 && c.width <= Picture::maxSide && c.height <= Picture::maxSide;
  }

  // Stops the grab thread and the sound; safe to call again.
  void halt() {
    std::thread thread;
    std::vector<CaptureDone> answers;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      halted_ = true;
      thread = std::move(thread_);
      answers = std::move(filterAnswers_);
      filterAnswers_.clear();
    }
    wakeUp();
    sound_.stop();
    if (thread.joinable()) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // stopped from its own callback: it ends by itself
      } else {
        thread.join();
      }
    }
    // The stream no longer shows anything: nothing of the filter can leak.
    for (auto& answer : answers) reply(answer);
  }

  // Wakes the grab thread, whether it waits for its next grab or for the
  // server: an eventfd stays readable until the thread reads it, so a wake
  // given just before it sleeps is not lost.
  void wakeUp() {
    changed_.notify_all();
    if (wake_ >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
    }
  }

  void updateSound() {
    bool wanted = false;
    {
      std::lock_guard lock(mutex_);
      wanted = configuration_.capturesAudio && thread_.joinable() && !stopping_;
    }
    if (!wanted) {
      sound_.stop();
      return;
    }
    std::weak_ptr<X11Stream> weak = shared_from_this();
    sound_.start(ticker_, clock_, [weak](tavrin::AudioBuffer buffer) {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex_);
        if (self->stopping_ || !self->configuration_.capturesAudio) return;
      }
      self->outputs_.postAudio(self, std::move(buffer));
    });
  }

  void run(Grabber& grabber) {
    double due = clock_->uptime();
    bool fresh = true;
    Area area = areaOf(filter_);
    std::shared_ptr<PicturePool> pool;
    PicturePtr last;  // the picture delivered last, kept as it was
    while (true) {
      StreamConfiguration configuration;
      Area wanted;
      DisplayID shown = 0;
      std::vector<uint32_t> leftOut;
      std::vector<CaptureDone> answers;
      {
        std::unique_lock lock(mutex_);
        const double wait = std::max(0.0, due - clock_->uptime());
        changed_.wait_for(lock, std::chrono::duration<double>(wait), [&] { return stopping_; });
        if (stopping_) return;
        // Woken early by a change; a new filter is taken at once.
        if (clock_->uptime() < due && filterAnswers_.empty()) continue;
        configuration = configuration_;
        wanted = areaOf(filter_);
        shown = filter_.display.id;
        leftOut = filter_.excludedWindows;
        answers = std::move(filterAnswers_);
        filterAnswers_.clear();
      }
      const double interval = configuration.minimumFrameInterval > 0 ? configuration.minimumFrameInterval : 1.0 / 60;
      due = std::max(due + interval, clock_->uptime());
      if (wanted != area) {
        area = wanted;
        fresh = true;
      }
      if (auto error = grabber.setArea(area)) {
        for (auto& answer : answers) reply(answer, error);
        stoppedWith(*error);
        return;
      }
      grabber.leaveOut(leftOut);
      for (auto& answer : answers) reply(answer);
      if (!pool || pool->width() != configuration.width || pool->height() != configuration.height) {
        pool = PicturePool::make(configuration.width, configuration.height, size_t(configuration.queueDepth));
        fresh = true;
      }
      if (!grabber.monitorStillThere(shown, clock_->uptime())) {
        stoppedWith(xError("the display is gone"));
        return;
      }
      const bool changed = grabber.changed();
      if (!changed && !fresh) {
        // A still screen: sleep until the server reports a change (or the
        // once-a-second look at the monitors is due) rather than look again
        // every frame; the next grab then starts at once.
        if (grabber.reportsChanges() && wake_ >= 0) {
          grabber.waitForServer(wake_, 1.0);
          uint64_t drained = 0;
          [[maybe_unused]] const auto read = ::read(wake_, &drained, sizeof drained);
        }
        continue;
      }
      if (!outputs_.hasScreen() || !pool) continue;
      PicturePtr picture = pool->take();
      if (!picture) continue;
      if (fresh) grabber.changedEverywhere();
      if (auto error = grabber.grab(*picture, last.get())) {
        stoppedWith(*error);
        return;
      }
      fresh = false;
      picture->timestamp = clock_->uptime();
      last = picture;
      outputs_.postScreen(shared_from_this(), ScreenSample{std::move(picture), int64_t(FrameStatus::complete)});
    }
  }

  void stoppedWith(const CaptureError& error) {
    std::vector<CaptureDone> answers;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      answers = std::move(filterAnswers_);
      filterAnswers_.clear();
    }
    sound_.stop();
    for (auto& answer : answers) reply(answer, error);
    if (onStopped_) onStopped_(*this, error);
  }

  const std::string displayName_;
  const CaptureBackend::OnStopped onStopped_;
  const tavrin::QueuePtr ticker_;
  const tavrin::ClockPtr clock_;
  StreamSoundFeed sound_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const int wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ContentFilter filter_;
  StreamConfiguration configuration_;
  bool stopping_ = false;
  // Stopped from outside: it never grabs again.
  bool halted_ = false;
  std::thread thread_;
  // Answers to filter updates the grab thread has not taken yet.
  std::vector<CaptureDone> filterAnswers_;
};

}  // namespace

std::shared_ptr<X11CaptureBackend> X11CaptureBackend::open(const std::string& displayName, tavrin::QueuePtr ticker,
                                                           tavrin::ClockPtr clock, std::shared_ptr<AudioSystem> sound) {
  auto displays = X11DisplayServices::open(displayName);
  if (!displays) return nullptr;
  noteXErrors();
  ::Display* connection = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!connection) return nullptr;
  return std::shared_ptr<X11CaptureBackend>(new X11CaptureBackend(
      displayName, std::move(displays), connection, std::move(ticker), std::move(clock), std::move(sound)));
}

X11CaptureBackend::X11CaptureBackend(std::string displayName, std::unique_ptr<X11DisplayServices> displays,
                                     void* connection, tavrin::QueuePtr ticker, tavrin::ClockPtr clock,
                                     std::shared_ptr<AudioSystem> sound)
    : displayName_(std::move(displayName)),
      displays_(std::move(displays)),
      connection_(connection),
      ticker_(std::move(ticker)),
      clock_(std::move(clock)),
      sound_(std::move(sound)) {}

X11CaptureBackend::~X11CaptureBackend() { XCloseDisplay(xdisplay(connection_)); }

void X11CaptureBackend::shareableContent(std::function<void(CaptureResult<ShareableContent>)> done) {
  auto ids = displays_->onlineDisplays();
  if (!ids) {
    done(CaptureResult<ShareableContent>::failure(xError("the X monitors cannot be read")));
    return;
  }
  ShareableContent content;
  for (auto id : *ids) {
    const auto bounds = displays_->bounds(id);
    ShareableDisplay d;
    d.id = id;
    d.width = static_cast<int>(bounds.width);
    d.height = static_cast<int>(bounds.height);
    d.frame = bounds;
    d.scale = 1;
    d.mirrors = displays_->mirrorSource(id);
    content.displays.push_back(d);
  }
  {
    std::lock_guard lock(mutex_);
    ::Display* d = xdisplay(connection_);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      // Bottom to top from the server; the content lists front to back.
      for (unsigned i = count; i-- > 0;) {
        XWindowAttributes attributes;
        clearXError();
        if (!XGetWindowAttributes(d, children[i], &attributes) || lastXError()) continue;
        if (attributes.c_class == InputOnly) continue;
        // An unmapped child of the root is how a window is transparent
        // here: it is listed, so a filter can leave it out before it shows.
        content.windows.push_back(
            {static_cast<uint32_t>(children[i]),
             {double(attributes.x), double(attributes.y), double(attributes.width), double(attributes.height)}});
        if (attributes.map_state == IsViewable) listManagedWindows(d, children[i], content.windows);
      }
      if (children) XFree(children);
    }
  }
  done(CaptureResult<ShareableContent>::success(std::move(content)));
}

CaptureResult<ContentInfo> X11CaptureBackend::contentInfo(const ContentFilter& filter) {
  return CaptureResult<ContentInfo>::success({{0, 0, filter.display.frame.width, filter.display.frame.height}, 1});
}

std::shared_ptr<CaptureStream> X11CaptureBackend::makeStream(const ContentFilter& filter,
                                                             const StreamConfiguration& configuration,
                                                             OnStopped onStopped) {
  return std::make_shared<X11Stream>(displayName_, filter, configuration, std::move(onStopped), ticker_, clock_,
                                     sound_);
}

}  // namespace platform::linux
