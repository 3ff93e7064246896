#include "hostkit/session/session_relays.h"

#include "core/log.h"
#include "core/server_message.h"

namespace qel {

using tavrin::ClientMessage;
using tavrin::Log;

std::shared_ptr<SessionRelays> SessionRelays::make(const std::shared_ptr<DeviceSession>& session) {
  auto relays = std::shared_ptr<SessionRelays>(new SessionRelays(session));
  session->attach(relays);
  return relays;
}

SessionRelays::SessionRelays(const std::shared_ptr<DeviceSession>& session)
    : server_(session->server()), session_(session) {}

void SessionRelays::onServerQueue(std::function<void(SessionRelays&, DeviceSession&)> work) {
  server_->queue()->post([self = shared_from_this(), work = std::move(work)] {
    if (auto session = self->session_.lock()) work(*self, *session);
  });
}

void SessionRelays::activated(const Activation& activation) {
  setSoundPaused(false);
  if (inputJapanese_) DeviceSession::send(activation.peer, tavrin::server_messages::InputJapanese{*inputJapanese_});
}

void SessionRelays::departed(const Departure&) { setSoundPaused(false); }

bool SessionRelays::handle(const ClientMessage& message, const std::shared_ptr<Peer>&) {
  const auto* paused = message.as<ClientMessage::SoundPaused>();
  if (!paused) return false;
  soundLine_.write(std::string("phone ") + (paused->paused ? "stopped" : "resumed") + " the sound");
  setSoundPaused(paused->paused);
  return true;
}

void SessionRelays::setLocked(bool value) {
  onServerQueue([value](SessionRelays&, DeviceSession& session) { session.setLocked(value); });
}

void SessionRelays::setInputJapanese(bool value) {
  onServerQueue([value](SessionRelays& self, DeviceSession&) {
    if (self.inputJapanese_ == value) return;
    self.inputJapanese_ = value;
    if (const auto device = self.server_->active())
      DeviceSession::send(device, tavrin::server_messages::InputJapanese{value});
  });
}

void SessionRelays::setSoundPaused(bool value) {
  if (value == soundPaused_) return;
  soundPaused_ = value;
  if (auto session = session_.lock()) session->tell([value](HostEvents& events) { events.soundPaused(value); });
}

void SessionRelays::returnSoundToMac() {
  onServerQueue([](SessionRelays& self, DeviceSession& session) {
    const auto device = self.server_->active();
    auto& stream = session.stream();
    if (!device || stream.state().audioKbps <= 0) return;
    Log::info("sound returned to this computer");
    stream.setAudioKbps(0);
    stream.applyAudio(device);
    stream.reportSound();
    self.setSoundPaused(true);
    DeviceSession::send(device, tavrin::server_messages::SoundPaused{true});
  });
}

void SessionRelays::giveSoundBack() {
  onServerQueue([](SessionRelays& self, DeviceSession&) {
    const auto device = self.server_->active();
    if (!device || !self.soundPaused_) return;
    Log::info("sound given back to the phone");
    // The server's own paused state follows the device's answer.
    DeviceSession::send(device, tavrin::server_messages::SoundPaused{false});
  });
}

}  // namespace qel
