#include "app/tray/tray_controller.h"

#include "core/log.h"
#include "core/queue_check.h"
#include "core/weak_call.h"

namespace qel::app {

namespace {

TrayMenu::Services onQueue(TrayMenu::Services menu, tavrin::QueuePtr main) {
  menu.main = std::move(main);
  return menu;
}

// The commands that put a window of ours in front: the hidden ones come
// back with it.
bool bringsWindowForward(MenuCommand command) {
  switch (command) {
    case MenuCommand::openPanel:
    case MenuCommand::openSettings:
    case MenuCommand::showQR:
    case MenuCommand::openGuide:
    case MenuCommand::about:
    case MenuCommand::fixProblem:
      return true;
    default:
      return false;
  }
}

}  // namespace

TrayController::TrayController(Services services)
    : services_(std::move(services)), menu_(onQueue(services_.menu, services_.main)) {}

std::shared_ptr<TrayController> TrayController::make(Services services) {
  if (!services.commands) services.commands = std::make_shared<MenuCommands>();
  auto tray = std::shared_ptr<TrayController>(new TrayController(std::move(services)));
  tray->handleOwnCommands();
  return tray;
}

void TrayController::handleOwnCommands() {
  auto& commands = *services_.commands;
  const auto host = services_.host;
  commands.handle(MenuCommand::revertFit, [host] { host->revertFit(); });
  commands.handle(MenuCommand::returnSound, [host] { host->returnSound(); });
  commands.handle(MenuCommand::giveSoundBack, [host] { host->giveSoundBack(); });
  commands.handle(MenuCommand::terminate, [quit = services_.quit] {
    if (quit) quit();
  });
  commands.handle(MenuCommand::fixProblem, tavrin::weakly(shared_from_this(), &TrayController::fixProblem));
  commands.handle(MenuCommand::unhide, tavrin::weakly(shared_from_this(), &TrayController::unhide));
}

void TrayController::buildMenu() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (view_ || !services_.makeView) return;
  view_ = services_.makeView();
  if (!view_) return;
  view_->build({tavrin::weakly(this, &TrayController::menuWillOpen), tavrin::weakly(this, &TrayController::choose),
                tavrin::weakly(this, &TrayController::windowsHidden)});
  // The shelf rows follow the shared rows, also while the menu is open.
  if (services_.menu.shelf)
    shelfWatch_ = services_.menu.shelf->follow(tavrin::weakly(this, &TrayController::shelfRowsChanged));
  showMenu();
}

void TrayController::shelfRowsChanged() {
  menu_.updateShelfRows();
  showMenu();
}

void TrayController::checkProblem() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  auto& host = *services_.host;
  fields_.tailscaleAddress = host.tailscaleAddress();
  std::optional<TrayProblem> problem;
  if (StatusPresenter::deviceShutOut(fields_)) {
    problem = TrayProblem::listen;
  } else if (!fields_.tailscaleAddress) {
    problem = TrayProblem::tailscale;
  } else if (!host.preflightScreenCapture()) {
    problem = TrayProblem::screen;
  } else if (!host.canPostInput()) {
    problem = TrayProblem::input;
  }
  if (problem == fields_.problem) return;
  fields_.problem = problem;
  updateIcon();
}

void TrayController::startProblemTimer() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  problemTimer_.cancel();
  problemTimer_ = services_.main->every(problemInterval, tavrin::weakly(this, &TrayController::checkProblem));
}

void TrayController::updateIcon() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (view_) view_->showIcon(StatusPresenter::icon(fields_));
}

void TrayController::updateStatusLine() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  checkProblem();
  const auto line = StatusPresenter::statusLine(fields_);
  auto& status = menu_.entry("statusLine");
  status.title = line.title;
  for (const auto& detail : line.details) status.title += "  " + detail;
  status.heading = line.title;
  status.details = line.details;
  status.symbol = line.symbol;
  // No Tailscale application is looked for here: it has no fix item.
  const auto fix = StatusPresenter::fixItem(fields_, false);
  auto& fixItem = menu_.entry("problemFixItem");
  fixItem.hidden = !fix.shown;
  fixItem.title = fix.title;
}

void TrayController::menuWillOpen() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  updateStatusLine();
  const auto sound = StatusPresenter::sound(fields_);
  menu_.entry("soundLine").hidden = !sound.line.shown;
  menu_.entry("soundLine").title = sound.line.title;
  menu_.entry("returnItem").hidden = !sound.returnShown;
  menu_.entry("resumeItem").hidden = !sound.resumeShown;
  menu_.entry("connectItem").enabled = StatusPresenter::connectEnabled(fields_);
  if (services_.shelf) services_.shelf->pruneNow();
  menu_.updateShelfRows();
  showMenu();
}

std::string TrayController::statusText() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  checkProblem();
  return StatusPresenter::statusText(fields_);
}

void TrayController::updateChanged(bool found) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  fields_.updateFound = found;
  updateIcon();
  if (services_.menu.canUpdate) {
    menu_.entry("updateItem").title = StatusPresenter::updateTitle(fields_);
    showMenu();
  }
}

void TrayController::choose(const MenuEntry& entry) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto command = menuCommandNamed(entry.action);
  if (command && bringsWindowForward(*command)) unhide();
  if (command == MenuCommand::copyShelfRow) {
    menu_.copyShelfRow(entry.rowId);
  } else if (!(command && services_.commands->run(*command)) && !entry.action.empty()) {
    // The others wait for their windows.
    tavrin::Log::info("tray: \"" + entry.action + "\" is not available yet");
  }
}

void TrayController::listening(const std::vector<std::string>& problems, bool /*starting*/) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  std::vector<std::string> hosts;
  for (const auto& line : problems)
    if (auto host = listenProblemHost(line)) hosts.push_back(std::move(*host));
  const bool changed = hosts != fields_.cannotListenOn;
  fields_.cannotListenOn = std::move(hosts);
  fields_.port = services_.port;
  checkProblem();
  // The icon shows the new place; the menu, when it opens.
  if (changed) updateIcon();
}

void TrayController::fixProblem() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  // The problem as it is now, not as the menu last showed it.
  checkProblem();
  // No Tailscale application is looked for here, and nothing frees a port:
  // those problems have no fix.
  if (!fields_.problem || *fields_.problem == TrayProblem::tailscale || *fields_.problem == TrayProblem::listen ||
      !services_.fixProblem)
    return;
  services_.fixProblem(*fields_.problem);
}

bool TrayController::installMainMenu(uint64_t window) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (mainMenuInstalled_) return false;
  mainMenuInstalled_ = true;
  if (view_) view_->installMainMenu(TrayMenu::mainMenu(), window);
  return true;
}

void TrayController::windowsHidden(bool hidden) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  windowsHidden_ = hidden;
  menu_.entry("unhideItem").hidden = !hidden;
  showMenu();
}

void TrayController::unhide() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!windowsHidden_ || !view_) return;
  view_->showHidden();
}

void TrayController::popUpMenu() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (view_) view_->popUp();
}

void TrayController::stop() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  problemTimer_.cancel();
}

const TrayFields& TrayController::fields() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return fields_;
}

TrayMenu& TrayController::menu() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return menu_;
}

void TrayController::problems(const std::vector<HostProblem>& /*problems*/) { checkProblem(); }

void TrayController::showMenu() {
  if (view_) view_->showMenu(menu_.entries());
}

void TrayController::status(const ServerStatus& status) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  fields_.status = status;
  updateIcon();
}

void TrayController::fit(const tavrin::FitState& state, const std::string& deviceName) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  fields_.fit = state;
  fields_.fitDevice = deviceName;
  const auto line = StatusPresenter::fitLine(fields_);
  menu_.entry("fitLine").title = line.title;
  menu_.entry("fitLine").hidden = !line.shown;
  menu_.entry("fitRevertItem").hidden = !line.shown;
  showMenu();
}

void TrayController::curtain(bool up) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  fields_.curtainUp = up;
  updateStatusLine();
  showMenu();
}

void TrayController::sound(bool on) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  fields_.soundOn = on;
  updateIcon();
}

void TrayController::soundPaused(bool paused) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  fields_.soundPaused = paused;
  updateIcon();
}

void TrayController::mutingChanged(bool muted) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  // The kit gives back a mute an earlier device left before it tells.
  fields_.macMuted = muted;
  updateIcon();
}

void TrayController::playingChanged(bool playing) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  fields_.playing = playing;
  updateIcon();
}

}  // namespace qel::app
