#include "hostkit/session_relays.h"

#include "core/log.h"
#include "core/server_message.h"

namespace qel {

using tavrin::Log;

std::shared_ptr<SessionRelays> SessionRelays::make(std::shared_ptr<DeviceSession> session) {
  auto relays = std::shared_ptr<SessionRelays>(new SessionRelays(std::move(session)));
  relays->install();
  return relays;
}

SessionRelays::SessionRelays(std::shared_ptr<DeviceSession> session)
    : server_(session->server()), session_(std::move(session)) {}

void SessionRelays::install() {
  std::weak_ptr<SessionRelays> weak = weak_from_this();
  session_->steps.setSoundPaused = [weak](bool value) {
    if (auto self = weak.lock()) self->setSoundPaused(value);
  };
}

void SessionRelays::onServerQueue(std::function<void(SessionRelays&)> work) {
  server_->queue()->post([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void SessionRelays::setLocked(bool value) {
  onServerQueue([value](SessionRelays& self) { self.session_->setLocked(value); });
}

void SessionRelays::setInputJapanese(bool value) {
  onServerQueue([value](SessionRelays& self) {
    auto& stored = self.session_->inputJapanese;
    if (stored == value) return;
    stored = value;
    if (const auto device = self.server_->active())
      DeviceSession::send(device, tavrin::server_messages::InputJapanese{value});
  });
}

void SessionRelays::setSoundPaused(bool value) {
  if (value == soundPaused_) return;
  soundPaused_ = value;
  std::weak_ptr<DeviceSession> session = session_;
  server_->mainQueue()->post([session, value] {
    if (auto held = session.lock(); held && held->onSoundPaused) held->onSoundPaused(value);
  });
}

void SessionRelays::returnSoundToMac() {
  onServerQueue([](SessionRelays& self) {
    const auto device = self.server_->active();
    auto& session = *self.session_;
    if (!device || session.audioKbps <= 0) return;
    Log::info("sound returned to the Mac");
    session.audioKbps = 0;
    session.steps.applyAudio(device);
    session.steps.reportSound();
    self.setSoundPaused(true);
    DeviceSession::send(device, tavrin::server_messages::SoundPaused{true});
  });
}

void SessionRelays::giveSoundBack() {
  onServerQueue([](SessionRelays& self) {
    const auto device = self.server_->active();
    if (!device || !self.soundPaused_) return;
    Log::info("sound given back to the phone");
    // The server's own paused state follows the device's answer.
    DeviceSession::send(device, tavrin::server_messages::SoundPaused{false});
  });
}

}  // namespace qel
