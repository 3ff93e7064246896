#include "hostkit/session/curtain_control.h"

#include "core/enum_words.h"
#include "core/fit_state.h"
#include "core/log.h"
#include "core/server_message.h"

namespace qel {

using tavrin::ClientMessage;
using tavrin::Log;

std::shared_ptr<CurtainControl> CurtainControl::make(const std::shared_ptr<DeviceSession>& session, Setup setup) {
  auto control = std::shared_ptr<CurtainControl>(new CurtainControl(session, std::move(setup)));
  session->attach(control);
  return control;
}

CurtainControl::CurtainControl(const std::shared_ptr<DeviceSession>& session, Setup setup)
    : server_(session->server()), session_(session), setup_(std::move(setup)) {
  if (!setup_.allowed) setup_.allowed = [] { return false; };
}

CurtainControl::~CurtainControl() { watch_.cancel(); }

void CurtainControl::later(double seconds, std::function<void(CurtainControl&)> work) {
  server_->queue()->postAfter(seconds, [weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

// --- The session's calls ---

void CurtainControl::activated(const Activation&) {
  if (!on_) return;
  const uint64_t ticket = ++ticket_;
  const auto session = session_.lock();
  const double activatedAt = session ? session->activatedAt() : 0;
  later(setup_.reask, [ticket, activatedAt](CurtainControl& self) {
    if (!self.on_ || self.ticket_ != ticket || self.askedAt_ >= activatedAt) return;
    Log::info("curtain: the phone came back without asking for it");
    self.lowerCurtain(false);
  });
}

void CurtainControl::departed(const Departure& departure) {
  if (!on_) return;
  if (departure.byDevice) return lowerCurtain(true);
  const uint64_t ticket = ++ticket_;
  later(setup_.grace, [ticket](CurtainControl& self) {
    if (!self.on_ || self.ticket_ != ticket || self.server_->active()) return;
    Log::info("curtain: the phone did not come back");
    self.lowerCurtain(true);
  });
}

bool CurtainControl::handle(const ClientMessage& message, const std::shared_ptr<Peer>& peer) {
  const auto* curtain = message.as<ClientMessage::Curtain>();
  if (!curtain) return false;
  setCurtain(curtain->on, curtain->blockInput, peer);
  return true;
}

void CurtainControl::lockChanged(bool locked) {
  if (locked && waitsForLock(ticket_) && lockWait_->delayOver) lockWaitEnded();
  // An up curtain turns see-through while the Mac is locked, so the lock
  // screen can be used at the Mac, and comes back after unlocking.
  if (!on_ || !setup_.curtain) return;
  server_->mainQueue()->post([held = setup_.curtain, locked] { held->setSuspended(locked); });
}

// --- Raising and lowering ---

void CurtainControl::answer(const std::shared_ptr<Peer>& peer, bool on, std::optional<std::string> reason) {
  DeviceSession::send(peer, tavrin::server_messages::Curtain{on, std::move(reason)});
}

void CurtainControl::setCurtain(bool on, bool blockInput, const std::shared_ptr<Peer>& peer) {
  if (on) {
    if (!setup_.curtain) return answer(peer, false, std::string(rawValue(tavrin::CurtainRefusal::failed)));
    if (!setup_.allowed()) {
      changeLine_.write("curtain: not allowed here");
      lowerCurtain(false);
      return answer(peer, false, std::string(rawValue(tavrin::CurtainRefusal::notAllowed)));
    }
    return raise(blockInput, peer);
  }
  // Said only when there is something to open.
  if (on_) changeLine_.write("curtain: the phone opened it");
  lowerCurtain(false);
  answer(peer, false, std::nullopt);
}

void CurtainControl::raise(bool blockInput, const std::shared_ptr<Peer>& peer) {
  const auto session = session_.lock();
  if (!session) return;
  askedAt_ = server_->clock()->uptime();
  on_ = true;
  ++ticket_;
  startWatch();
  const bool lockedNow = session->locked();
  changeLine_.write(std::string("curtain: closing (keys and mouse here ") + (blockInput ? "stopped" : "free") + ")");

  std::weak_ptr<CurtainControl> weak = weak_from_this();
  std::weak_ptr<DeviceSession> weakSession = session_;
  std::weak_ptr<Peer> weakPeer = peer;
  std::weak_ptr<CurtainHandling> weakCurtain = setup_.curtain;
  auto curtain = setup_.curtain;
  auto queue = server_->queue();
  toCurtain([=] {
    curtain->setOnFailed([=](std::string refusal) {
      if (auto session = weakSession.lock(); session && weak.lock()) session->server()->events()->curtain(false);
      queue->post([weak, refusal = std::move(refusal)] {
        if (auto self = weak.lock()) self->fell(refusal);
      });
    });
    // The curtain keeps `done` until it answers, so it holds itself weakly.
    curtain->raise(blockInput, [=](std::optional<std::string> failure) {
      if (auto held = weakCurtain.lock(); held && lockedNow) held->setSuspended(true);
      if (auto session = weakSession.lock(); session && weak.lock()) session->server()->events()->curtain(!failure);
      queue->post([weak, weakPeer, failure] {
        if (auto self = weak.lock()) self->raised(failure, weakPeer);
      });
    });
  });
}

void CurtainControl::toCurtain(std::function<void()> work) {
  std::lock_guard lock(handoff_->mutex);
  handoff_->waiting = std::move(work);
  if (handoff_->scheduled) return;
  handoff_->scheduled = true;
  server_->mainQueue()->post([handoff = handoff_] {
    std::function<void()> work;
    {
      std::lock_guard lock(handoff->mutex);
      work = std::move(handoff->waiting);
      handoff->waiting = nullptr;
      handoff->scheduled = false;
    }
    if (work) work();
  });
}

void CurtainControl::raised(const std::optional<std::string>& failure, const std::weak_ptr<Peer>& weakPeer) {
  if (failure) {
    // Nothing covers the screen: the watch and the pending checks would
    // otherwise go on guarding a curtain that is not there.
    on_ = false;
    ++ticket_;
    stopWatch();
  }
  const auto peer = weakPeer.lock();
  if (!peer || peer != server_->active()) return;
  answer(peer, failure ? false : on_, failure);
}

void CurtainControl::fell(const std::string& refusal) {
  // A lowering asked meanwhile has answered already.
  if (!on_) return;
  on_ = false;
  ++ticket_;
  stopWatch();
  lockWait_.reset();
  if (const auto peer = server_->active()) answer(peer, false, refusal);
}

void CurtainControl::lowerCurtain(bool lockFirst) {
  if (!on_) return;
  on_ = false;
  const uint64_t ticket = ++ticket_;
  stopWatch();
  const auto session = session_.lock();
  const bool lockingNow = lockFirst && session && !session->locked();
  if (lockingNow) session->lockNow(lockReason);
  changeLine_.write("curtain: opening");
  if (!lockingNow) return open();

  // The lock command can fail (no locker running here), so the cover stays
  // until the screen says it is locked, and never less than the time the
  // lock screen needs to appear. A lock that never comes must not shut out
  // the person at the machine for good.
  lockWait_ = LockWait{ticket, false};
  later(openAfterLock, [ticket](CurtainControl& self) {
    if (!self.waitsForLock(ticket)) return;
    self.lockWait_->delayOver = true;
    const auto session = self.session_.lock();
    if (session && session->locked()) self.lockWaitEnded();
  });
  later(openWithoutLock, [ticket](CurtainControl& self) {
    if (!self.waitsForLock(ticket)) return;
    Log::info("curtain: opened, but the screen did not lock");
    self.lockWaitEnded();
  });
}

bool CurtainControl::waitsForLock(uint64_t ticket) const {
  // A raise or another lowering since makes the wait void.
  return lockWait_ && lockWait_->ticket == ticket && ticket_ == ticket;
}

void CurtainControl::lockWaitEnded() {
  lockWait_.reset();
  open();
}

void CurtainControl::open() {
  // A raise in between wants the curtain up; one handed over but not yet
  // run is replaced by the lowering.
  if (on_) return;
  std::weak_ptr<CurtainControl> weak = weak_from_this();
  std::weak_ptr<DeviceSession> weakSession = session_;
  auto curtain = setup_.curtain;
  toCurtain([weak, weakSession, curtain] {
    if (curtain) curtain->lower();
    if (auto session = weakSession.lock(); session && weak.lock()) session->server()->events()->curtain(false);
  });
}

// --- The silence watch ---

void CurtainControl::startWatch() {
  if (watching()) return;
  std::weak_ptr<CurtainControl> weak = weak_from_this();
  watch_ = server_->queue()->every(watchPeriod, [weak] {
    if (auto self = weak.lock()) self->watchTick();
  });
}

void CurtainControl::stopWatch() {
  watch_.cancel();
  watch_ = {};
}

void CurtainControl::watchTick() {
  // A copy: closing runs the departure, which clears the active device.
  const auto device = server_->active();
  if (!device) return;
  if (server_->clock()->uptime() - device->lastHeard <= setup_.silence) return;
  Log::info("curtain: the phone went silent; counting it gone");
  device->close();
}

}  // namespace qel
