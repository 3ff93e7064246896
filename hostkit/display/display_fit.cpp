#include "hostkit/display/display_fit.h"

#include <algorithm>

#include "core/log.h"
#include "hostkit/display/fit_mode_choice.h"
#include "hostkit/display/virtual_display.h"
#include "hostkit/session/display_selection.h"

namespace qel {

using platform::ConfigureOption;
using platform::DisplayID;
using tavrin::FitState;
using tavrin::Log;

namespace {

FitState off(std::string_view reason) { return {FitState::Mode::off, 0, 0, std::string(reason)}; }

std::string idList(const std::vector<DisplayID>& ids) {
  std::string text = "[";
  for (size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : "") + std::to_string(ids[i]);
  return text + "]";
}

}  // namespace

std::shared_ptr<DisplayFit> DisplayFit::make(Services services) {
  return std::shared_ptr<DisplayFit>(new DisplayFit(std::move(services)));
}

DisplayFit::DisplayFit(Services services) : services_(std::move(services)) {}

DisplayFit::~DisplayFit() = default;

bool DisplayFit::isActive() const { return virtual_ != nullptr || modeChanged_.has_value(); }

bool DisplayFit::isOnline(DisplayID id) {
  const auto online = services_.selection->onlineIDs();
  return std::find(online.begin(), online.end(), id) != online.end();
}

void DisplayFit::apply(int width, int height, uint32_t display, bool modesOnly, Done done) {
  const uint64_t ticket = ++generation_;
  giveBack();

  if (modesOnly) return done(fallBack(width, height, display, "captureStalled"));

  auto made = VirtualDisplay::make(services_.configuration, width, height, lastProblem_);
  if (!made) {
    // Once per problem, not once per fit: a device may ask for fits by the hundred.
    if (lastProblem_ != toldProblem_)
      Log::info("fit: no virtual display (" + lastProblem_ + "); using the display's modes");
    toldProblem_ = lastProblem_;
    return done(fallBack(width, height, display, lastProblem_));
  }
  std::shared_ptr<VirtualDisplay> virtualDisplay = std::move(made);
  const DisplayID id = virtualDisplay->id();
  std::weak_ptr<DisplayFit> weak = weak_from_this();
  auto then = [weak, ticket, virtualDisplay, width, height, display, done = std::move(done)](bool online) {
    if (auto self = weak.lock()) self->finish(ticket, virtualDisplay, width, height, display, done, online);
  };
  if (isOnline(id)) return then(true);
  services_.main->postAfter(lookInterval, [weak, id, then = std::move(then)] {
    if (auto self = weak.lock()) self->waitOnline(id, looks - 2, then);
  });
}

void DisplayFit::waitOnline(DisplayID id, int tries, std::function<void(bool)> then) {
  if (isOnline(id)) return then(true);
  if (tries < 1) return then(false);
  std::weak_ptr<DisplayFit> weak = weak_from_this();
  services_.main->postAfter(lookInterval, [weak, id, tries, then = std::move(then)] {
    if (auto self = weak.lock()) self->waitOnline(id, tries - 1, then);
  });
}

void DisplayFit::finish(uint64_t ticket, std::shared_ptr<VirtualDisplay> display, int width, int height,
                        DisplayID physical, const Done& done, bool online) {
  // Superseded by a newer apply or given back meanwhile: the display is
  // dropped with the last reference to it.
  if (generation_ != ticket) return;
  const DisplayID id = display->id();
  if (!online) {
    Log::info("fit: the virtual display " + std::to_string(id) + " never came online");
    display.reset();
    return done(fallBack(width, height, physical, "notOnline"));
  }
  const auto retina = retinaMode(id, width, height);
  if (!retina)
    Log::info("fit: no Retina mode " + std::to_string(width) + "x" + std::to_string(height) +
              " on the virtual display");
  if (physical != 0 && !mirror(physical, id, retina)) {
    Log::info("fit: mirroring " + std::to_string(physical) + " onto the virtual display failed");
    display.reset();
    return done(fallBack(width, height, physical, "mirrorFailed"));
  }
  auto& config = *services_.configuration;
  if (retina) {
    const auto now = config.currentMode(id);
    const bool retinaInForce = now && now->pixelWidth == 2 * now->width;
    if (!retinaInForce) {
      if (auto change = config.begin()) {
        const int set = change->configureMode(id, *retina);
        const int completed = change->complete(ConfigureOption::forSession);
        Log::info("fit: Retina mode again after the mirror: " + std::to_string(set) + " " + std::to_string(completed));
      }
    }
  }
  virtual_ = std::move(display);
  mirrored_ = physical;
  toldProblem_.clear();
  auto& selection = *services_.selection;
  selection.setFit(id, physical);
  Log::info("fit: stands for " + std::to_string(physical) + "; online " + idList(selection.onlineIDs()) + ", main " +
            std::to_string(services_.displays->mainDisplay()) + ", current " + std::to_string(selection.current()));
  const auto mode = config.currentMode(id).value_or(platform::DisplayMode{});
  Log::info("fit: virtual display " + std::to_string(id) + " " + std::to_string(width) + "x" + std::to_string(height) +
            ", mirrored by " + std::to_string(physical) + ", mode " + std::to_string(mode.width) + "x" +
            std::to_string(mode.height) + " px " + std::to_string(mode.pixelWidth));
  done(FitState{FitState::Mode::virtual_, double(width), double(height), std::nullopt});
}

std::optional<platform::DisplayMode> DisplayFit::retinaMode(DisplayID id, int width, int height) {
  for (const auto& mode : services_.configuration->modes(id))
    if (mode.width == width && mode.height == height && mode.pixelWidth == 2 * width) return mode;
  return std::nullopt;
}

bool DisplayFit::mirror(DisplayID physical, DisplayID onto, const std::optional<platform::DisplayMode>& master) {
  auto change = services_.configuration->begin();
  if (!change) return false;
  if (master && change->configureMode(onto, *master) != 0) Log::info("fit: the Retina mode was refused");
  if (change->configureMirror(physical, onto) != 0) {
    change->cancel();
    return false;
  }
  return change->complete(ConfigureOption::forSession) == 0;
}

FitState DisplayFit::fallBack(int width, int height, DisplayID display, const std::string& reason) {
  if (display == 0) return off(FitState::failed);
  auto state = applyMode(width, height, display);
  if (state.mode != FitState::Mode::off) state.reason = reason;
  return state;
}

FitState DisplayFit::applyMode(int width, int height, DisplayID display) {
  auto& config = *services_.configuration;
  std::vector<platform::DisplayMode> usable;
  for (const auto& mode : config.modes(display))
    if (mode.usableForDesktop) usable.push_back(mode);
  std::vector<FitModeChoice::Mode> described;
  for (const auto& mode : usable) described.push_back({mode.width, mode.height, mode.pixelWidth, mode.pixelHeight});
  const auto best = FitModeChoice::best(width, height, described);
  if (!best) return off(FitState::failed);
  const auto& mode = usable[*best];
  auto change = config.begin();
  if (!change) return off(FitState::failed);
  if (change->configureMode(display, mode) != 0 || change->complete(ConfigureOption::forAppOnly) != 0) {
    change->cancel();
    return off(FitState::failed);
  }
  modeChanged_ = display;
  Log::info("fit: display " + std::to_string(display) + " mode " + std::to_string(mode.width) + "x" +
            std::to_string(mode.height) + " for " + std::to_string(width) + "x" + std::to_string(height));
  return {FitState::Mode::mode, double(mode.width), double(mode.height), std::nullopt};
}

void DisplayFit::restore() {
  ++generation_;
  giveBack();
}

void DisplayFit::giveBack() {
  auto& config = *services_.configuration;
  if (virtual_) {
    if (mirrored_ != 0) {
      if (auto change = config.begin()) {
        if (change->configureMirror(mirrored_, 0) == 0) {
          change->complete(ConfigureOption::forSession);
        } else {
          change->cancel();
        }
      }
    }
    services_.selection->clearFit();
    Log::info("fit: virtual display " + std::to_string(virtual_->id()) + " given back");
    virtual_.reset();
    mirrored_ = 0;
  }
  if (modeChanged_) {
    config.restorePermanentConfiguration();
    Log::info("fit: display mode given back");
    modeChanged_.reset();
  }
}

}  // namespace qel
