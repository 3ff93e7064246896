#include "hostkit/input/system_actions.h"

#include <algorithm>
#include <array>

#include "core/log.h"
#include "hostkit/input/screen_lock.h"
#include "platform/input_event.h"

namespace qel {

using tavrin::Log;
using tavrin::SystemAction;

namespace {

constexpr uint16_t leftArrowKey = 123;
constexpr uint16_t rightArrowKey = 124;
constexpr uint16_t leftOptionKey = 58;

// The window classes of the browsers and file managers that take Alt+Left
// and Alt+Right as back and forward, in lower case.
constexpr std::array<std::string_view, 16> navigationClasses{
    "firefox",
    "firefox-esr",  // Firefox, also ESR
    "google-chrome",
    "chromium",
    "chromium-browser",  // Chrome, Chromium
    "microsoft-edge",
    "brave-browser",
    "vivaldi-stable",  // Edge, Brave, Vivaldi
    "opera",           // Opera
    "org.gnome.nautilus",
    "nautilus",  // Files
    "thunar",
    "dolphin",
    "nemo",
    "pcmanfm",
    "caja",  // Thunar, Dolphin, Nemo, PCManFM, Caja
};

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

}  // namespace

bool SystemActions::navigates(std::string_view windowClass) {
  const auto name = lowered(windowClass);
  return std::find(navigationClasses.begin(), navigationClasses.end(), name) != navigationClasses.end();
}

void SystemActions::perform(SystemAction action, SpaceSwitcher& spaces) {
  switch (action) {
    case SystemAction::missionControl:
      Log::info("the window overview did not open: not available on this computer");
      return;
    case SystemAction::spaceLeft:
      spaces.move(false);
      return;
    case SystemAction::spaceRight:
      spaces.move(true);
      return;
    case SystemAction::back:
      navigate(true);
      return;
    case SystemAction::forward:
      navigate(false);
      return;
    case SystemAction::apps:
      Log::info("no apps overview on this computer");
      return;
    case SystemAction::showDesktop:
      showDesktop();
      return;
    case SystemAction::lock:
      lockScreen();
      return;
  }
}

void SystemActions::navigate(bool back) {
  const auto& workspace = services_.workspace;
  const auto front = workspace ? workspace->frontApplication() : std::nullopt;
  if (!front || !navigates(*front)) {
    Log::info("back/forward ignored: front app is " + front.value_or("none"));
    return;
  }
  // Alt held around the arrow's press and release, as a keyboard does it:
  // the application sees Alt on both. An event the system cannot make is
  // skipped.
  auto& poster = *services_.poster;
  platform::InputEvent event;
  event.kind = platform::EventKind::flagsChanged;
  event.keyCode = leftOptionKey;
  event.flags = platform::flag::option | platform::flag::leftOption;
  poster.post(event);
  event.keyCode = back ? leftArrowKey : rightArrowKey;
  event.flags = platform::flag::option;
  event.kind = platform::EventKind::keyDown;
  poster.post(event);
  event.kind = platform::EventKind::keyUp;
  poster.post(event);
  event.kind = platform::EventKind::flagsChanged;
  event.keyCode = leftOptionKey;
  event.flags = 0;
  poster.post(event);
}

void SystemActions::showDesktop() {
  const auto& workspace = services_.workspace;
  if (!workspace || !workspace->canShowDesktop()) {
    Log::info("Show Desktop has no shortcut on this computer");
    return;
  }
  workspace->toggleShowDesktop();
}

void SystemActions::lockScreen() {
  auto locker = services_.locker;
  if (!locker || !locker->available()) {
    Log::info("lock ignored: neither loginctl nor xdg-screensaver is installed");
    return;
  }
  const auto& clock = services_.clock;
  {
    std::lock_guard hold(lockPace_->mutex);
    auto& pace = *lockPace_;
    const std::optional<double> now = clock ? std::optional(clock->uptime()) : std::nullopt;
    if (pace.running || (now && pace.startedAt && *now - *pace.startedAt < lockSpacing)) return;
    pace.running = true;
    pace.startedAt = now;
  }
  auto lock = [locker, pace = lockPace_] {
    ScreenLock::lock(locker.get());
    std::lock_guard hold(pace->mutex);
    pace->running = false;
  };
  if (services_.worker) {
    services_.worker->post(std::move(lock));
  } else {
    lock();
  }
}

std::vector<std::string> SystemActions::supportedActions() const {
  const auto& spaces = services_.spaces;
  const auto& workspace = services_.workspace;
  const auto& locker = services_.locker;
  const bool switches = spaces && spaces->supported();
  std::vector<std::string> words;
  for (auto action : tavrin::allCases<SystemAction>()) {
    bool offered = false;
    switch (action) {
      case SystemAction::missionControl:
      case SystemAction::apps:
        offered = false;  // this system has no such views
        break;
      case SystemAction::spaceLeft:
      case SystemAction::spaceRight:
        offered = switches;
        break;
      case SystemAction::back:
      case SystemAction::forward:
        offered = workspace != nullptr;  // input reaches a display
        break;
      case SystemAction::showDesktop:
        offered = workspace && workspace->canShowDesktop();
        break;
      case SystemAction::lock:
        offered = locker && locker->available();
        break;
    }
    if (offered) words.emplace_back(tavrin::rawValue(action));
  }
  return words;
}

}  // namespace qel
