#include "hostkit/curtain_control.h"

#include "core/enum_words.h"
#include "core/fit_state.h"
#include "core/log.h"
#include "core/server_message.h"

namespace qel {

using tavrin::Log;

std::shared_ptr<CurtainControl> CurtainControl::make(std::shared_ptr<DeviceSession> session) {
  auto control = std::shared_ptr<CurtainControl>(new CurtainControl(std::move(session)));
  control->install();
  return control;
}

CurtainControl::CurtainControl(std::shared_ptr<DeviceSession> session)
    : server_(session->server()), session_(std::move(session)) {}

CurtainControl::~CurtainControl() { watch_.cancel(); }

void CurtainControl::install() {
  std::weak_ptr<CurtainControl> weak = weak_from_this();
  session_->steps.setCurtain = [weak](bool on, bool blockInput, const std::shared_ptr<Peer>& peer) {
    if (auto self = weak.lock()) self->setCurtain(on, blockInput, peer);
  };
  session_->steps.lowerCurtain = [weak](bool lockFirst) {
    if (auto self = weak.lock()) self->lowerCurtain(lockFirst);
  };
}

void CurtainControl::answer(const std::shared_ptr<Peer>& peer, bool on, std::optional<std::string> reason) {
  DeviceSession::send(peer, tavrin::server_messages::Curtain{on, std::move(reason)});
}

void CurtainControl::setCurtain(bool on, bool blockInput, const std::shared_ptr<Peer>& peer) {
  auto& session = *session_;
  if (on) {
    if (!session.curtain) return answer(peer, false, std::string(rawValue(tavrin::CurtainRefusal::failed)));
    if (!session.curtainAllowed()) {
      Log::info("curtain: not allowed here");
      lowerCurtain(false);
      return answer(peer, false, std::string(rawValue(tavrin::CurtainRefusal::notAllowed)));
    }
    return raise(blockInput, peer);
  }
  Log::info("curtain: the phone opened it");
  lowerCurtain(false);
  answer(peer, false, std::nullopt);
}

void CurtainControl::raise(bool blockInput, const std::shared_ptr<Peer>& peer) {
  auto& session = *session_;
  session.curtainAskedAt = server_->clock()->uptime();
  session.curtainOn = true;
  ++session.curtainTicket;
  startWatch();
  const bool lockedNow = session.locked;
  Log::info(std::string("curtain: closing (keys and mouse here ") + (blockInput ? "stopped" : "free") + ")");

  std::weak_ptr<CurtainControl> weak = weak_from_this();
  std::weak_ptr<Peer> weakPeer = peer;
  std::weak_ptr<CurtainHandling> weakCurtain = session.curtain;
  auto curtain = session.curtain;
  auto queue = server_->queue();
  server_->mainQueue()->post([=] {
    // The curtain keeps `done` until it answers, so it holds itself weakly.
    curtain->raise(blockInput, [=](std::optional<std::string> failure) {
      if (auto held = weakCurtain.lock(); held && lockedNow) held->setSuspended(true);
      if (auto self = weak.lock(); self && self->session_->onCurtain) self->session_->onCurtain(!failure);
      queue->post([weak, weakPeer, failure] {
        if (auto self = weak.lock()) self->raised(failure, weakPeer);
      });
    });
  });
}

void CurtainControl::raised(const std::optional<std::string>& failure, const std::weak_ptr<Peer>& weakPeer) {
  auto& session = *session_;
  if (failure) {
    // Nothing covers the screen: the watch and the pending checks would
    // otherwise go on guarding a curtain that is not there.
    session.curtainOn = false;
    ++session.curtainTicket;
    stopWatch();
  }
  const auto peer = weakPeer.lock();
  if (!peer || peer != server_->active()) return;
  answer(peer, failure ? false : session.curtainOn, failure);
}

void CurtainControl::lowerCurtain(bool lockFirst) {
  auto& session = *session_;
  if (!session.curtainOn) return;
  session.curtainOn = false;
  ++session.curtainTicket;
  stopWatch();
  const bool lockingNow = lockFirst && !session.locked;
  if (lockingNow) session.lockNow(lockReason);
  Log::info("curtain: opening");

  std::weak_ptr<CurtainControl> weak = weak_from_this();
  auto queue = server_->queue();
  // Through the main queue first, so a raise already handed to the curtain
  // is behind us before the server decides whether to open.
  auto hop = [weak, queue] {
    queue->post([weak] {
      if (auto self = weak.lock()) self->open();
    });
  };
  if (lockingNow) {
    server_->mainQueue()->postAfter(openAfterLock, hop);
  } else {
    server_->mainQueue()->post(hop);
  }
}

void CurtainControl::open() {
  // A raise in between wants the curtain up.
  if (session_->curtainOn) return;
  std::weak_ptr<CurtainControl> weak = weak_from_this();
  auto curtain = session_->curtain;
  server_->mainQueue()->post([weak, curtain] {
    if (curtain) curtain->lower();
    if (auto self = weak.lock(); self && self->session_->onCurtain) self->session_->onCurtain(false);
  });
}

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
  if (server_->clock()->uptime() - device->lastHeard <= server_->options().curtainSilence) return;
  Log::info("curtain: the phone went silent; counting it gone");
  device->close();
}

}  // namespace qel
