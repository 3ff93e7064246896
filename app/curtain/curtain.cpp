#include "app/curtain/curtain.h"

#include "core/log.h"
#include "core/queue_check.h"
#include "core/weak_call.h"

namespace qel::app {

using tavrin::Log;

Curtain::Curtain(Services services)
    : services_(std::move(services)),
      guard_(
          services_.main, [this] { return shownCovers(); }, [this](const std::string& what) { gaveUp(what); }) {}

std::shared_ptr<Curtain> Curtain::make(Services services) {
  auto curtain = std::shared_ptr<Curtain>(new Curtain(std::move(services)));
  if (const auto& blocker = curtain->services_.blocker) {
    // Whoever took part of the block away, it comes back while still wanted.
    blocker->onInterrupted([main = curtain->services_.main, update = tavrin::weakly(curtain, &Curtain::updateBlock)] {
      main->post(update);
    });
  }
  return curtain;
}

Curtain::~Curtain() {
  // The covers go with their objects; the keys and mouse must come back
  // however the curtain ends.
  if (blockerStarted_) services_.blocker->setEnabled(false);
}

std::set<uint32_t> Curtain::ids() const {
  std::lock_guard lock(idsLock_);
  return ids_;
}

void Curtain::raise(bool blockInput, Done done) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  up_ = true;
  blocking_ = blockInput;
  updateBlock();
  const bool created = syncWindows();
  if (windows_.empty()) {
    up_ = false;
    updateBlock();
    if (done) done(std::string("failed"));
    return;
  }
  if (!created) {
    if (done) done(std::nullopt);
    return;
  }
  afterRefresh([done = std::move(done)](Curtain& self) {
    self.showCovers();
    if (done) done(std::nullopt);
  });
  watchScreens();
}

void Curtain::setOnFailed(Failed failed) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  failed_ = std::move(failed);
}

bool Curtain::up() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return up_;
}

bool Curtain::suspended() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return suspended_;
}

void Curtain::lower() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  takeDown();
}

void Curtain::takeDown() {
  up_ = false;
  blocking_ = false;
  suspended_ = false;
  ++epoch_;
  updateBlock();
  guard_.stop();
  coversWatch_.reset();
  for (auto& [display, cover] : windows_) cover.window->hide();
  windows_.clear();
  {
    std::lock_guard lock(idsLock_);
    ids_.clear();
  }
  screensWatch_.reset();
  Log::info("curtain: open");
}

void Curtain::setSuspended(bool locked) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  // A lock state reported while the curtain is down is not remembered.
  if (!up_ || locked == suspended_) return;
  suspended_ = locked;
  updateBlock();
  showCovers();
  Log::info(locked ? "curtain: clear while this computer is locked" : "curtain: back after unlocking");
}

void Curtain::giveBackStoppedRun() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto& blocker = services_.blocker;
  if (blocker && blocker->giveBackStoppedRun() == platform::InputBlocker::Leftover::gaveBack)
    Log::info("curtain: gave back the keys and mouse a stopped run had blocked");
}

void Curtain::stop() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (up_) takeDown();
}

void Curtain::updateBlock() {
  const bool wanted = up_ && blocking_ && !suspended_;
  if (wanted && !blockerStarted_) startBlock();
  if (blockerStarted_) services_.blocker->setEnabled(wanted);
}

void Curtain::startBlock() {
  const auto& blocker = services_.blocker;
  if (!blocker || blocker->start() == platform::InputBlocker::Start::unavailable) {
    // Tried again, and said again, the next time the block is wanted.
    Log::info("curtain: could not stop the keys and mouse here (no XInput2)");
    return;
  }
  blockerStarted_ = true;
  Log::info("curtain: keys and mouse here stopped");
}

bool Curtain::syncWindows() {
  bool created = false;
  std::set<platform::DisplayID> seen;
  for (const auto& screen : services_.covers->screens()) {
    if (screen.display == 0) continue;
    if (auto found = windows_.find(screen.display); found != windows_.end()) {
      seen.insert(screen.display);
      found->second.frame = screen.frame;
      found->second.window->setFrame(screen.frame);
      continue;
    }
    auto window = services_.covers->make(screen);
    // A screen that cannot be covered counts as not there.
    if (!window) continue;
    seen.insert(screen.display);
    window->raise();
    windows_.emplace(screen.display, Cover{std::move(window), screen.frame});
    created = true;
  }
  std::erase_if(windows_, [&](auto& entry) {
    if (seen.count(entry.first)) return false;
    entry.second.window->hide();
    return true;
  });
  std::set<uint32_t> numbers;
  for (const auto& [display, cover] : windows_) numbers.insert(cover.window->number());
  std::lock_guard lock(idsLock_);
  ids_ = std::move(numbers);
  return created;
}

void Curtain::showCovers() {
  for (auto& [display, cover] : windows_) {
    cover.shown = !suspended_;
    if (suspended_) {
      cover.window->hide();
    } else {
      cover.window->show();
      cover.window->raise();
    }
  }
  if (suspended_) {
    guard_.stop();
    coversWatch_.reset();
    return;
  }
  if (!coversWatch_) coversWatch_ = services_.covers->watch([this] { guard_.look(); });
  guard_.start();
}

std::vector<CoverGuard::Cover> Curtain::shownCovers() {
  std::vector<CoverGuard::Cover> shown;
  for (auto& [display, cover] : windows_)
    if (cover.shown) shown.push_back({cover.window.get(), cover.frame});
  return shown;
}

void Curtain::gaveUp(const std::string& what) {
  Log::info("curtain: a cover " + what + "; opening the curtain");
  takeDown();
  if (failed_) failed_(std::string("failed"));
}

void Curtain::afterRefresh(std::function<void(Curtain&)> work) {
  auto completion = [weak = weak_from_this(), main = services_.main, epoch = epoch_, work = std::move(work)] {
    main->post([weak, epoch, work] {
      auto self = weak.lock();
      if (!self || !self->up_ || self->epoch_ != epoch) return;
      work(*self);
    });
  };
  if (services_.refreshCapture) {
    services_.refreshCapture(std::move(completion));
  } else {
    completion();
  }
}

void Curtain::watchScreens() {
  if (screensWatch_ || !services_.screenChanges) return;
  screensWatch_ = services_.screenChanges->watch(tavrin::weakly(this, &Curtain::screensChanged));
}

void Curtain::screensChanged() {
  if (!up_ || !syncWindows()) return;
  afterRefresh([](Curtain& self) { self.showCovers(); });
}

}  // namespace qel::app
