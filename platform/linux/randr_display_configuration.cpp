#include "platform/linux/randr_display_configuration.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::linux {

namespace {

// Xlib reports protocol errors to one process-wide handler, whose default
// ends the process. Errors on the connections registered here are recorded
// instead; every other connection keeps the handler it had.
std::mutex errorMutex;
std::map<::Display*, int*> errorSinks;
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

int recordError(::Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(errorMutex);
    auto found = errorSinks.find(display);
    if (found != errorSinks.end()) {
      *found->second = event->error_code;
      return 0;
    }
  }
  return previousHandler ? previousHandler(display, event) : 0;
}

void watchErrors(::Display* display, int* sink) {
  std::lock_guard lock(errorMutex);
  if (!handlerInstalled) {
    previousHandler = XSetErrorHandler(recordError);
    handlerInstalled = true;
  }
  errorSinks[display] = sink;
}

void unwatchErrors(::Display* display) {
  std::lock_guard lock(errorMutex);
  errorSinks.erase(display);
}

// A status for failures found before asking the server (X's BadMatch).
constexpr int notPossible = BadMatch;

struct Resources {
  explicit Resources(::Display* display, ::Window root) : r(XRRGetScreenResourcesCurrent(display, root)) {}
  ~Resources() {
    if (r) XRRFreeScreenResources(r);
  }
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;
  const XRRModeInfo* mode(RRMode id) const {
    for (int i = 0; r && i < r->nmode; ++i)
      if (r->modes[i].id == id) return &r->modes[i];
    return nullptr;
  }
  XRRScreenResources* r;
};

DisplayMode describe(const XRRModeInfo& info) {
  DisplayMode mode;
  mode.width = mode.pixelWidth = static_cast<int>(info.width);
  mode.height = mode.pixelHeight = static_cast<int>(info.height);
  if (info.hTotal && info.vTotal) mode.refreshRate = double(info.dotClock) / (double(info.hTotal) * info.vTotal);
  // Interlaced and double-scanned modes are for other outputs, not a desktop.
  mode.usableForDesktop = !(info.modeFlags & (RR_Interlace | RR_DoubleScan));
  mode.handle = info.id;
  return mode;
}

bool sideways(Rotation rotation) { return rotation & (RR_Rotate_90 | RR_Rotate_270); }

}  // namespace

struct RandrDisplayConfiguration::Impl {
  struct SavedCrtc {
    RRCrtc crtc = 0;
    int x = 0;
    int y = 0;
    RRMode mode = 0;
    Rotation rotation = RR_Rotate_0;
    std::vector<RROutput> outputs;
  };
  struct ScreenSize {
    int width = 0;
    int height = 0;
    int mmWidth = 0;
    int mmHeight = 0;
  };

  std::mutex mutex;  // one Xlib connection, used by one thread at a time
  ::Display* display = nullptr;
  ::Window root = 0;
  bool hasMonitors = false;
  int lastError = 0;
  std::vector<SavedCrtc> saved;
  std::optional<ScreenSize> savedScreen;

  ~Impl() {
    if (!display) return;
    restore();
    unwatchErrors(display);
    XCloseDisplay(display);
  }

  // Read from the server: Xlib's cached screen size is only updated by
  // events this connection does not process.
  ScreenSize screenSize() const {
    ::Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth);
    return {static_cast<int>(width), static_cast<int>(height), millimetres(width, true), millimetres(height, false)};
  }

  // The same pixel density as the screen had when it was opened.
  int millimetres(unsigned pixels, bool across) const {
    const int s = DefaultScreen(display);
    const double perPixel = across ? double(DisplayWidthMM(display, s)) / DisplayWidth(display, s)
                                   : double(DisplayHeightMM(display, s)) / DisplayHeight(display, s);
    return std::max(1, static_cast<int>(pixels * perPixel + 0.5));
  }

  void resizeScreen(int width, int height) {
    const auto now = screenSize();
    if (now.width == width && now.height == height) return;
    XRRSetScreenSize(display, root, width, height, millimetres(width, true), millimetres(height, false));
  }

  // The output that shows the display: the first output of its monitor, or
  // without monitors (the root window is the one display) the primary one.
  RROutput outputOf(DisplayID id, const Resources& res) {
    if (!res.r) return 0;
    if (hasMonitors) {
      int count = 0;
      XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
      RROutput output = 0;
      for (int i = 0; info && i < count; ++i)
        if (static_cast<DisplayID>(info[i].name) == id && info[i].noutput > 0) output = info[i].outputs[0];
      if (info) XRRFreeMonitors(info);
      return output;
    }
    if (id != static_cast<DisplayID>(root)) return 0;
    if (RROutput primary = XRRGetOutputPrimary(display, root)) return primary;
    return res.r->noutput > 0 ? res.r->outputs[0] : 0;
  }

  // The output's mode ids and its CRTC (0 when it has none).
  std::pair<std::vector<RRMode>, RRCrtc> outputModes(DisplayID id, const Resources& res) {
    const RROutput output = outputOf(id, res);
    if (!output) return {};
    XRROutputInfo* info = XRRGetOutputInfo(display, res.r, output);
    if (!info) return {};
    std::pair<std::vector<RRMode>, RRCrtc> result{{info->modes, info->modes + info->nmode}, info->crtc};
    XRRFreeOutputInfo(info);
    return result;
  }

  int sync() {
    XSync(display, False);
    const int error = lastError;
    lastError = 0;
    return error;
  }

  int setMode(DisplayID id, RRMode mode) {
    Resources res(display, root);
    const auto [modes, crtc] = outputModes(id, res);
    const XRRModeInfo* wanted = res.mode(mode);
    if (!crtc || !wanted || std::find(modes.begin(), modes.end(), mode) == modes.end()) return notPossible;
    XRRCrtcInfo* current = XRRGetCrtcInfo(display, res.r, crtc);
    if (!current) return notPossible;
    const bool turned = sideways(current->rotation);
    const int width = static_cast<int>(turned ? wanted->height : wanted->width);
    const int height = static_cast<int>(turned ? wanted->width : wanted->height);

    // The screen must hold every CRTC, this one with its new size.
    int right = current->x + width;
    int bottom = current->y + height;
    for (int i = 0; i < res.r->ncrtc; ++i) {
      if (res.r->crtcs[i] == crtc) continue;
      if (XRRCrtcInfo* other = XRRGetCrtcInfo(display, res.r, res.r->crtcs[i])) {
        if (other->mode) {
          right = std::max(right, other->x + static_cast<int>(other->width));
          bottom = std::max(bottom, other->y + static_cast<int>(other->height));
        }
        XRRFreeCrtcInfo(other);
      }
    }
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    XRRGetScreenSizeRange(display, root, &minW, &minH, &maxW, &maxH);
    if (right > maxW || bottom > maxH) {
      XRRFreeCrtcInfo(current);
      return notPossible;
    }
    right = std::max(right, minW);
    bottom = std::max(bottom, minH);

    if (std::none_of(saved.begin(), saved.end(), [&](const SavedCrtc& s) { return s.crtc == crtc; })) {
      saved.push_back({crtc,
                       current->x,
                       current->y,
                       current->mode,
                       current->rotation,
                       {current->outputs, current->outputs + current->noutput}});
    }
    if (!savedScreen) savedScreen = screenSize();

    XGrabServer(display);
    const auto before = screenSize();
    if (right > before.width || bottom > before.height)
      resizeScreen(std::max(right, before.width), std::max(bottom, before.height));
    int status = XRRSetCrtcConfig(display, res.r, crtc, CurrentTime, current->x, current->y, mode, current->rotation,
                                  current->outputs, current->noutput);
    if (status == RRSetConfigSuccess) resizeScreen(right, bottom);
    XUngrabServer(display);
    XRRFreeCrtcInfo(current);
    const int error = sync();
    return status != RRSetConfigSuccess ? status : error;
  }

  void restore() {
    if (saved.empty() || !savedScreen) return;
    Resources res(display, root);
    if (res.r) {
      XGrabServer(display);
      const auto now = screenSize();
      resizeScreen(std::max(now.width, savedScreen->width), std::max(now.height, savedScreen->height));
      for (auto& s : saved)
        XRRSetCrtcConfig(display, res.r, s.crtc, CurrentTime, s.x, s.y, s.mode, s.rotation, s.outputs.data(),
                         static_cast<int>(s.outputs.size()));
      XRRSetScreenSize(display, root, savedScreen->width, savedScreen->height, savedScreen->mmWidth,
                       savedScreen->mmHeight);
      XUngrabServer(display);
      sync();
    }
    saved.clear();
    savedScreen.reset();
  }
};

namespace {

class RandrTransaction final : public DisplayConfigTransaction {
 public:
  explicit RandrTransaction(std::shared_ptr<RandrDisplayConfiguration::Impl> impl) : impl_(std::move(impl)) {}
  int configureMode(DisplayID display, const DisplayMode& mode) override {
    std::lock_guard lock(impl_->mutex);
    Resources res(impl_->display, impl_->root);
    const auto modes = impl_->outputModes(display, res).first;
    if (std::find(modes.begin(), modes.end(), static_cast<RRMode>(mode.handle)) == modes.end()) return notPossible;
    changes_.emplace_back(display, static_cast<RRMode>(mode.handle));
    return 0;
  }
  // X11 monitors cannot be told to copy one another here.
  int configureMirror(DisplayID, DisplayID) override { return notPossible; }
  int complete(ConfigureOption) override {
    std::lock_guard lock(impl_->mutex);
    auto changes = std::move(changes_);
    changes_.clear();
    for (const auto& [display, mode] : changes)
      if (int status = impl_->setMode(display, mode)) return status;
    return 0;
  }
  void cancel() override { changes_.clear(); }

 private:
  std::shared_ptr<RandrDisplayConfiguration::Impl> impl_;
  std::vector<std::pair<DisplayID, RRMode>> changes_;
};

}  // namespace

std::unique_ptr<RandrDisplayConfiguration> RandrDisplayConfiguration::open(const std::string& displayName) {
  auto impl = std::make_shared<Impl>();
  ::Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!display) return nullptr;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
      (major == 1 && minor < 2)) {
    XCloseDisplay(display);
    return nullptr;
  }
  impl->display = display;
  impl->root = DefaultRootWindow(display);
  impl->hasMonitors = major > 1 || minor >= 5;
  watchErrors(display, &impl->lastError);
  return std::unique_ptr<RandrDisplayConfiguration>(new RandrDisplayConfiguration(std::move(impl)));
}

RandrDisplayConfiguration::RandrDisplayConfiguration(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

RandrDisplayConfiguration::~RandrDisplayConfiguration() = default;

bool RandrDisplayConfiguration::hasClass(const std::string&) { return false; }
bool RandrDisplayConfiguration::answers(const std::string&, const std::string&) { return false; }
std::unique_ptr<VirtualDisplayObject> RandrDisplayConfiguration::makeVirtualDisplay(const VirtualDisplayDescriptor&) {
  return nullptr;
}

std::vector<DisplayMode> RandrDisplayConfiguration::modes(DisplayID display) {
  std::lock_guard lock(impl_->mutex);
  Resources res(impl_->display, impl_->root);
  std::vector<DisplayMode> result;
  for (RRMode id : impl_->outputModes(display, res).first)
    if (const XRRModeInfo* info = res.mode(id)) result.push_back(describe(*info));
  return result;
}

std::optional<DisplayMode> RandrDisplayConfiguration::currentMode(DisplayID display) {
  std::lock_guard lock(impl_->mutex);
  Resources res(impl_->display, impl_->root);
  const RRCrtc crtc = impl_->outputModes(display, res).second;
  if (!crtc) return std::nullopt;
  XRRCrtcInfo* info = XRRGetCrtcInfo(impl_->display, res.r, crtc);
  if (!info) return std::nullopt;
  const XRRModeInfo* mode = res.mode(info->mode);
  XRRFreeCrtcInfo(info);
  return mode ? std::optional(describe(*mode)) : std::nullopt;
}

std::unique_ptr<DisplayConfigTransaction> RandrDisplayConfiguration::begin() {
  return std::make_unique<RandrTransaction>(impl_);
}

void RandrDisplayConfiguration::restorePermanentConfiguration() {
  std::lock_guard lock(impl_->mutex);
  impl_->restore();
}

}  // namespace platform::linux
