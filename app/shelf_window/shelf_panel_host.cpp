#include "app/shelf_window/shelf_panel_host.h"

#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "core/weak_call.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

using tavrin::Log;
using tavrin::Rect;
using WindowId = platform::Workspace::WindowId;

ShelfPanelHost::ShelfPanelHost(Services services) : services_(std::move(services)) {}

ShelfPanelHost::~ShelfPanelHost() { dragWatch_.cancel(); }

std::shared_ptr<ShelfPanelHost> ShelfPanelHost::make(Services services) {
  auto host = std::shared_ptr<ShelfPanelHost>(new ShelfPanelHost(std::move(services)));
  host->makeModel();
  // Whoever writes the pin, the window follows it.
  host->pinFollowing_ = settings::shelfPanelPinned.follow(host->services_.defaults, host->services_.main,
                                                          tavrin::weakly(host, &ShelfPanelHost::applyPin));
  return host;
}

void ShelfPanelHost::makeModel() {
  auto services = services_.panel;
  auto& shell = services.shell;
  shell.filesAdded = [weak = weak_from_this()](const std::vector<tavrin::ShelfItem>& items) {
    auto host = weak.lock();
    if (host && host->services_.filesArrived) host->services_.filesArrived(items);
  };
  shell.goBack = tavrin::weakly(this, &ShelfPanelHost::goBack);
  shell.paste = tavrin::weakly(this, &ShelfPanelHost::paste);
  // Outside the view's own handling of the click that asked for it.
  shell.showMenu = [weak = weak_from_this()] {
    auto host = weak.lock();
    if (!host || !host->services_.showMenu) return;
    host->services_.main->post([weak] {
      auto held = weak.lock();
      if (held) held->services_.showMenu();
    });
  };
  model_ = ShelfPanelModel::make(std::move(services));
  // The title follows the side, once the window exists.
  sideWatch_ = model_->listen([weak = weak_from_this()] {
    auto host = weak.lock();
    if (host && host->window_) host->window_->setTitle(ShelfPanelModel::title(host->model_->side()));
  });
}

// --- Placement -------------------------------------------------------------

std::optional<Rect> ShelfPanelHost::firstFrame(tavrin::Size size, std::optional<Rect> icon, std::optional<Rect> area) {
  if (!area) return std::nullopt;
  // Clamped from the low side first, so a window wider than the area keeps
  // its far edge inside.
  auto inside = [](double value, double low, double high) { return std::min(std::max(value, low), high); };
  if (!icon) {
    return Rect{area->midX() - size.width / 2, area->midY() - size.height / 2, size.width, size.height};
  }
  const double x = inside(icon->midX() - size.width / 2, area->minX() + edgeGap, area->maxX() - size.width - edgeGap);
  // An icon in the lower half (a tray at the bottom) puts the window above it.
  const double below = icon->maxY() + iconGap;
  const double above = icon->minY() - iconGap - size.height;
  const double y =
      inside(icon->midY() > area->midY() ? above : below, area->minY() + edgeGap, area->maxY() - size.height - edgeGap);
  return Rect{x, y, size.width, size.height};
}

std::string ShelfPanelHost::frameText(const Rect& frame) {
  char text[96];
  std::snprintf(text, sizeof text, "%.0f %.0f %.0f %.0f", frame.x, frame.y, frame.width, frame.height);
  return text;
}

std::optional<Rect> ShelfPanelHost::parseFrame(const std::string& text) {
  Rect frame;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lf %lf %lf %lf%n", &frame.x, &frame.y, &frame.width, &frame.height, &used) != 4)
    return std::nullopt;
  if (static_cast<size_t>(used) != text.size()) return std::nullopt;
  // Beyond any screen, or below the window's minimum: not ours.
  constexpr double limit = 1e6;
  for (double value : {frame.x, frame.y, frame.width, frame.height})
    if (!(value > -limit && value < limit)) return std::nullopt;
  if (frame.width < minimumSize.width || frame.height < minimumSize.height) return std::nullopt;
  return frame;
}

std::optional<Rect> ShelfPanelHost::fitFrame(const Rect& frame, std::optional<Rect> area) {
  if (!area) return std::nullopt;
  // Never below the window's minimum, even on a screen smaller than it.
  const double width = std::max(std::min(frame.width, area->width), minimumSize.width);
  const double height = std::max(std::min(frame.height, area->height), minimumSize.height);
  // From the far side first, so that a window larger than the area keeps
  // its title bar on screen.
  const double x = std::max(std::min(frame.x, area->maxX() - width), area->minX());
  const double y = std::max(std::min(frame.y, area->maxY() - height), area->minY());
  return Rect{x, y, width, height};
}

// --- The window -------------------------------------------------------------

ShelfPanelWindow& ShelfPanelHost::makeWindow() {
  if (window_) return *window_;
  ShelfPanelWindowEvents events;
  events.closed = tavrin::weakly(this, &ShelfPanelHost::windowClosed);
  events.pinPressed = tavrin::weakly(this, &ShelfPanelHost::togglePin);
  events.moved = tavrin::weakly(this, &ShelfPanelHost::frameMoved);
  window_ = services_.makeWindow(model_, services_.actions ? services_.actions(model_) : ShelfPanelActions{},
                                 std::move(events));
  auto& window = *window_;
  window.setTitle(ShelfPanelModel::title(model_->side()));
  const auto kept = settings::shelfPanelFrame.read(services_.defaults.get());
  std::optional<Rect> frame = kept ? parseFrame(*kept) : std::nullopt;
  // The screens may have changed since, and the file may hold any frame:
  // the kept one is fitted onto the screen under its middle.
  if (frame) frame = fitFrame(*frame, window.availableArea(frame->mid()));
  if (frame) {
    window.setFrame(*frame);
  } else {
    // The first time: the content is the ideal size, the window manager's
    // frame goes around it.
    const auto icon = services_.iconGeometry ? services_.iconGeometry() : std::nullopt;
    const auto area = window.availableArea(icon ? std::optional(icon->mid()) : std::nullopt);
    if (const auto first = firstFrame(idealSize, icon, area)) window.setContentFrame(*first);
  }
  applyPin(settings::shelfPanelPinned.read(services_.defaults.get()));
  return window;
}

void ShelfPanelHost::applyPin(bool pinned) {
  if (window_) window_->setPinned(pinned);
}

void ShelfPanelHost::togglePin() {
  auto* defaults = services_.defaults.get();
  settings::shelfPanelPinned.write(defaults, !settings::shelfPanelPinned.read(defaults));
}

void ShelfPanelHost::frameMoved(const Rect& frame) {
  settings::shelfPanelFrame.write(services_.defaults.get(), frameText(frame));
}

void ShelfPanelHost::showWindow(bool activate) {
  auto& window = makeWindow();
  // Over a full-screen window in front; with ours in front, as it was shown
  // last while it stays on screen.
  std::optional<bool> fullScreen;
  if (auto* workspace = services_.workspace.get()) {
    if (const auto front = workspace->frontWindow()) fullScreen = workspace->fullScreen(*front);
  } else {
    fullScreen = false;
  }
  overFullScreen_ = fullScreen ? *fullScreen : (window.visible() && overFullScreen_);
  window.show(activate, overFullScreen_);
  // Once shown, the window has the number its menu bar goes by.
  if (!overFullScreen_ && services_.installMainMenu) services_.installMainMenu(window.windowNumber());
  Log::info(std::string("clipboard window: ") + (overFullScreen_ ? "over full screen" : "desktop"));
}

void ShelfPanelHost::windowClosed() { model_->closed(); }

// --- Opening ----------------------------------------------------------------

void ShelfPanelHost::refreshModel() {
  if (services_.shelf) services_.shelf->pruneNow();
  model_->reload();
  if (services_.statusText) model_->setStatus(services_.statusText());
}

void ShelfPanelHost::openPanel() {
  // A menu that asked for it closes first.
  services_.main->post(tavrin::weakly(this, &ShelfPanelHost::openNow));
}

void ShelfPanelHost::openNow() {
  pasteTarget_.reset();
  refreshModel();
  model_->opened(false);
  showWindow(true);
}

void ShelfPanelHost::openPanelAtPointer() {
  auto* workspace = services_.workspace.get();
  const auto front = workspace ? workspace->frontWindow() : std::nullopt;
  if (!front && window_ && window_->isKey() && model_->pasteMode()) {
    // Pressed again in paste mode: the focus goes back.
    model_->leavePasteMode();
    activateTarget(pasteTarget_);
    return;
  }
  // Paste mode only for the window in front at this press: a window chosen
  // at an earlier press may have been left long ago, and a row may be a
  // password.
  pasteTarget_ = front;
  refreshModel();
  model_->opened(pasteTarget_.has_value());
  showWindow(true);
}

void ShelfPanelHost::activateTarget(const std::optional<WindowId>& target) {
  auto* workspace = services_.workspace.get();
  if (!target || !workspace || !workspace->exists(*target)) return;
  workspace->activate(*target);
}

void ShelfPanelHost::goBack() {
  model_->leavePasteMode();
  activateTarget(pasteTarget_);
}

// --- Pasting and copying ------------------------------------------------------

void ShelfPanelHost::paste(const ShelfRow& row) {
  const auto target = pasteTarget_;
  const bool putting = model_->put(row, [weak = weak_from_this(), target] {
    auto host = weak.lock();
    if (!host) return;
    host->model_->leavePasteMode();
    host->activateTarget(target);
    host->services_.main->postAfter(pasteDelay, [weak, target] {
      if (auto held = weak.lock()) held->pasteInto(target, pasteFrontChecks);
    });
  });
  if (!putting && services_.beep) services_.beep();
}

void ShelfPanelHost::pasteInto(const std::optional<WindowId>& target, int checksLeft) {
  auto* workspace = services_.workspace.get();
  // Where no window is known the chord goes as it is.
  if (!target || !workspace || workspace->frontWindow() == target) return pressPaste();
  // The chord goes to whichever window has the focus: while the target is
  // not in front yet, that is most likely ours, where it would add the row
  // to the shelf once more.
  if (checksLeft <= 0 || !workspace->exists(*target)) {
    Log::info("clipboard window: the paste target did not come to the front; nothing pasted");
    return;
  }
  services_.main->postAfter(pasteFrontRecheck, [weak = weak_from_this(), target, checksLeft] {
    if (auto host = weak.lock()) host->pasteInto(target, checksLeft - 1);
  });
}

void ShelfPanelHost::pressPaste() {
  if (!services_.poster) return;
  platform::InputEvent key;
  key.keyCode = pasteKeyCode;
  key.flags = platform::flag::control;
  key.kind = platform::EventKind::keyDown;
  services_.poster->post(key);
  key.kind = platform::EventKind::keyUp;
  services_.poster->post(key);
}

// --- A drag over the tray icon ------------------------------------------------

void ShelfPanelHost::dragArrived() {
  model_->setDragArriving(true);
  if (dragWatching_) return;
  const bool wasVisible = window_ && window_->visible();
  const int64_t drops = model_->drops();
  if (!wasVisible) {
    refreshModel();
    showWindow(false);
  }
  dragWatching_ = true;
  dragWatch_ = services_.main->every(dragWatchInterval, [weak = weak_from_this(), wasVisible, drops] {
    if (auto host = weak.lock()) host->dragTick(wasVisible, drops);
  });
}

void ShelfPanelHost::dragTick(bool wasVisible, int64_t drops) {
  auto* workspace = services_.workspace.get();
  if (workspace && workspace->leftButtonDown()) return;
  dragWatch_.cancel();
  dragWatching_ = false;
  model_->setDragArriving(false);
  // A window the drag opened goes again when nothing was dropped.
  if (!wasVisible && model_->drops() == drops && window_) window_->close();
}

}  // namespace qel::app
