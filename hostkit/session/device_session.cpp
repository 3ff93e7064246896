#include "hostkit/session/device_session.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "core/queue_check.h"
#include "core/server_message.h"
#include "core/text.h"
#include "core/weak_call.h"
#include "hostkit/session/display_selection.h"
#include "hostkit/session/input_handling.h"
#include "hostkit/session/screen_streaming.h"
#include "platform/large_blocks.h"

namespace qel {

using tavrin::ClientMessage;
using tavrin::Log;
using tavrin::ServerMessage;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

bool holds(const std::vector<std::weak_ptr<Peer>>& peers, const std::shared_ptr<Peer>& peer) {
  return std::any_of(peers.begin(), peers.end(), [&](const auto& weak) { return weak.lock() == peer; });
}

// Without `peer`, and without peers that are gone.
void drop(std::vector<std::weak_ptr<Peer>>& peers, const std::shared_ptr<Peer>& peer) {
  std::erase_if(peers, [&](const auto& weak) {
    const auto held = weak.lock();
    return !held || held == peer;
  });
}

}  // namespace

std::shared_ptr<DeviceSession> DeviceSession::make(Setup setup) {
  auto session = std::shared_ptr<DeviceSession>(new DeviceSession(std::move(setup)));
  session->install();
  return session;
}

DeviceSession::DeviceSession(Setup setup)
    : setup_(std::move(setup)), server_(setup_.server), plainStream_(std::make_shared<SessionStream>(setup_.screen)) {
  if (!setup_.hostInfo) setup_.hostInfo = [] { return tavrin::HostInfo{}; };
  if (!setup_.fitAllowed) setup_.fitAllowed = [] { return true; };
  if (!setup_.lockAfter) setup_.lockAfter = [] { return LockAfter::never; };
}

void DeviceSession::install() {
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  server_->route(
      RemoteServer::Route::deviceMessage, [weak](const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data) {
        auto self = weak.lock();
        if (!self) return;
        auto message = ClientMessage::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        if (!message) return;
        // A message that validates to nothing is dropped without an answer.
        if (auto valid = message->validated()) self->dispatch(*valid, peer);
      });
  server_->onPeerClosed(tavrin::weakly(this, &DeviceSession::peerClosed));
  server_->onStop(tavrin::weakly(this, &DeviceSession::serverStopping));
}

void DeviceSession::serverStopping() {
  // A stopped server leaves nothing behind: no pointer updates, and the
  // display gets its own size back now rather than after a grace that
  // nobody is left to wait for.
  stream().stopCursor();
  if (fit().state().applied) fit().restore();
}

void DeviceSession::attach(const std::shared_ptr<SessionFeature>& feature) { features_.push_back(feature); }

void DeviceSession::use(const std::shared_ptr<SessionStream>& stream) { stream_ = stream; }

void DeviceSession::use(const std::shared_ptr<SessionFit>& fit) { fit_ = fit; }

SessionStream& DeviceSession::stream() {
  if (auto stream = stream_.lock()) return *stream;
  return *plainStream_;
}

SessionFit& DeviceSession::fit() {
  if (auto fit = fit_.lock()) return *fit;
  return *plainFit_;
}

std::vector<std::shared_ptr<SessionFeature>> DeviceSession::features() {
  std::vector<std::shared_ptr<SessionFeature>> live;
  for (const auto& weak : features_)
    if (auto feature = weak.lock()) live.push_back(std::move(feature));
  return live;
}

void DeviceSession::stopOutgoingPictures() {
  for (const auto& feature : features()) feature->stopOutgoingPictures();
}

std::string DeviceSession::deviceName(const std::optional<std::string>& name) {
  if (!name) return "iPhone";
  std::string kept;
  for (size_t pos = 0; pos < name->size();) {
    const char32_t c = tavrin::text::decodeUTF8(*name, pos);
    if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR) continue;
    tavrin::text::appendUTF8(kept, c);
  }
  std::string shown = tavrin::text::trim(tavrin::text::graphemePrefix(tavrin::text::trim(kept), maxNameCharacters));
  return shown.empty() ? "iPhone" : shown;
}

void DeviceSession::send(const std::shared_ptr<Peer>& peer, const ServerMessage& message) { peer->send(message); }

void DeviceSession::later(double seconds, std::function<void(DeviceSession&)> work) {
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  server_->queue()->postAfter(seconds, [weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void DeviceSession::tell(std::function<void(HostEvents&)> tell) const {
  server_->mainQueue()->post([weak = weak_from_this(), tell = std::move(tell)] {
    if (auto self = weak.lock()) tell(*self->server_->events());
  });
}

void DeviceSession::report(const RemoteServer::Status& status) {
  tell([status](HostEvents& events) { events.status(status); });
}

// --- Activation ---

void DeviceSession::admit(const std::shared_ptr<Peer>& peer, const tavrin::ClientHello& hello) {
  TAVRIN_ASSERT_ON_QUEUE(server_->queue());
  peer->authenticate(Peer::State::device);
  const auto& previous = server_->active();
  const bool deviceActive = previous != nullptr;
  const bool returning = !deviceActive && lost_;
  ++fitGraceNumber_;
  if (!deviceActive) lockedAtStart_ = lost_ ? lost_->lockedAtStart : locked_;
  lost_.reset();
  activatedAt_ = server_->clock()->uptime();

  const auto& screen = setup_.screen;
  const auto& input = setup_.input;
  if (auto old = previous) {
    server_->clearActive();
    // Its closing is not a departure: the session goes on with the new one.
    old->onClose = nullptr;
    if (auto text = ServerMessage(tavrin::server_messages::Replaced{}).encode()) old->sendFinal(*text);
    if (screen) screen->stop();
    if (input) input->releaseAll();
  }
  server_->activate(peer);
  server_->setActiveName(deviceName(hello.name));

  auto& stream = this->stream();
  stopOutgoingPictures();
  stream.setAudioKbps(0);
  stream.reportSound();
  auto& fit = this->fit();
  fit.arrived(hello.fit ? hello.fit->validated() : std::nullopt, returning);

  arrivalLine_.write("connected: " + peer->host() + " (this computer was " + (lockedAtStart_ ? "" : "not ") +
                     "locked at the start)");
  report({RemoteServer::Status::Connected{peer->host(), RemoteServer::Status::displayName(hello.name)}});

  if (setup_.selection) setup_.selection->select(hello.display.value_or(0));

  send(peer, tavrin::server_messages::Hello{setup_.hostInfo()});
  send(peer, tavrin::server_messages::ScreenLocked{locked_});
  for (const auto& feature : features()) feature->activated({peer, hello, returning});

  const bool shapes = hello.cursorShapes.value_or(false);
  stream.startCursor(peer, shapes);
  if (input) input->handle(ClientMessage::SetLayout{hello.layout});
  if (screen) screen->drawPointer(!shapes);

  const auto config = hello.config.clamped();
  const bool allDisplays = setup_.selection && setup_.selection->requestedID() == DisplaySelection::all;
  // Only a fit that can happen holds the stream back.
  if (fit.canFit() && fit.firstBeforeStream(setup_.fitAllowed(), allDisplays)) {
    // The fit starts the stream once the display has its new size.
    stream.hold(config);
    fit.apply(peer, false, false);
    return;
  }
  stream.start(peer, config);
  fit.apply(peer, false, false);
}

// --- Departure ---

void DeviceSession::peerClosed(const std::shared_ptr<Peer>& peer) {
  TAVRIN_ASSERT_ON_QUEUE(server_->queue());
  // A peer that left takes its lists with it: none is encoded for it, and
  // the one on its way went with its connection.
  drop(tailnetAskers_, peer);
  drop(tailnetSending_, peer);
  if (peer != server_->active()) return;
  server_->clearActive();
  auto& stream = this->stream();
  stream.stopCursor();
  stopOutgoingPictures();

  const auto& screen = setup_.screen;
  if (screen && screen->mutesMac()) stream.keepMacQuiet();
  if (screen) screen->stop();
  if (const auto& input = setup_.input) input->releaseAll();
  stream.reportSound();

  const bool byDevice = peer->leftOnPurpose();
  const double grace = setup_.lockGrace;
  if (fit().state().applied) {
    const uint64_t number = ++fitGraceNumber_;
    later(byDevice ? 0 : grace, [number](DeviceSession& self) {
      if (self.server_->active() || self.fitGraceNumber_ != number) return;
      self.fit().giveBackAfterDeparture();
    });
  }
  departureLine_.write("disconnected: " + peer->host() + " (" + (byDevice ? "by the phone" : "lost") + ")");
  for (const auto& feature : features()) feature->departed({peer, byDevice});
  report({RemoteServer::Status::Waiting{}});

  if (byDevice) {
    if (locks(setup_.lockAfter(), lockedAtStart_)) lockNow("the phone disconnected");
    return;
  }
  const uint64_t number = ++lostCount_;
  lost_ = Lost{number, lockedAtStart_};
  later(grace, [number](DeviceSession& self) {
    if (self.server_->active() || !self.lost_ || self.lost_->number != number) return;
    const bool lockedAtStart = self.lost_->lockedAtStart;
    self.lost_.reset();
    if (locks(self.setup_.lockAfter(), lockedAtStart)) self.lockNow("the phone did not come back");
  });
}

void DeviceSession::lockNow(const std::string& reason) {
  if (locked_) {
    lockLine_.write("lock: " + reason + "; this computer is locked already");
    return;
  }
  lockLine_.write("lock: " + reason);
  tell([](HostEvents& events) { events.lockRequested(); });
}

void DeviceSession::setLocked(bool value) {
  if (value == locked_) return;
  locked_ = value;
  const auto device = server_->active();
  if (device) send(device, tavrin::server_messages::ScreenLocked{value});
  for (const auto& feature : features()) feature->lockChanged(value);
  if (!device || value) return;
  const auto config = stream().state().config;
  if (!config) return;
  // The picture comes back from the unlocked desktop.
  if (const auto& screen = setup_.screen) screen->stop();
  stream().start(device, *config);
}

// --- Dispatch ---

void DeviceSession::dispatch(const ClientMessage& message, const std::shared_ptr<Peer>& peer) {
  TAVRIN_ASSERT_ON_QUEUE(server_->queue());
  for (const auto& feature : features())
    if (feature->handle(message, peer)) return;
  handle(message, peer);
}

void DeviceSession::handle(const ClientMessage& message, const std::shared_ptr<Peer>& peer) {
  const auto& screen = setup_.screen;
  const auto& input = setup_.input;
  auto toInput = [&] {
    if (input) input->handle(message);
  };
  std::visit(Overloaded{
                 [](const ClientMessage::Hello&) {},
                 [&](const ClientMessage::Ack&) {
                   if (screen) screen->acknowledge();
                 },
                 [&](const ClientMessage::Move&) { toInput(); },
                 [&](const ClientMessage::MoveTo&) { toInput(); },
                 [&](const ClientMessage::Button&) { toInput(); },
                 [&](const ClientMessage::DragButton&) { toInput(); },
                 [&](const ClientMessage::Scroll&) { toInput(); },
                 [&](const ClientMessage::Key&) { toInput(); },
                 [&](const ClientMessage::Text&) { toInput(); },
                 [&](const ClientMessage::SetLayout&) { toInput(); },
                 [&](const ClientMessage::System&) { toInput(); },
                 [&](const ClientMessage::Config& m) {
                   stream().hold(m.config);
                   if (screen) screen->update(m.config);
                 },
                 [&](const ClientMessage::Ping& m) { send(peer, tavrin::server_messages::Pong{m.ts}); },
                 [&](const ClientMessage::Display& m) { switchDisplay(m.display, peer); },
                 [&](const ClientMessage::Audio& m) {
                   if (m.kbps == 0) stream().giveMacSoundBack();
                   stream().setAudioKbps(m.kbps);
                   stream().applyAudio(peer);
                   stream().reportSound();
                 },
                 [&](const ClientMessage::Fit& m) {
                   fit().asked(m.size);
                   fit().apply(peer, false, false);
                 },
                 [&](const ClientMessage::Refresh&) {
                   if (screen) screen->requestKeyFrame();
                 },
                 [&](const ClientMessage::TailnetPeers&) { listTailnet(peer); },
                 // Shelf requests belong on shelf connections; the clipboard, the
                 // curtain and the sound pause belong to features; the rest is not
                 // for the main connection either.
                 [](const auto&) {},
             },
             message.value);
}

void DeviceSession::switchDisplay(uint32_t display, const std::shared_ptr<Peer>& peer) {
  if (setup_.selection) setup_.selection->select(display);
  if (fit().state().wanted) {
    fit().apply(peer, true, false);
    return;
  }
  runSwitch(peer);
}

void DeviceSession::runSwitch(const std::shared_ptr<Peer>& peer) {
  const auto& screen = setup_.screen;
  if (!screen) return;
  // One switch at a time: it reads the selection when it looks at the
  // displays, and one more follows when another was asked for meanwhile.
  if (switching_) {
    switchAgain_ = true;
    return;
  }
  switching_ = true;
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  std::weak_ptr<Peer> weakPeer = peer;
  auto queue = server_->queue();
  screen->switchDisplay([weak, weakPeer, queue](bool switched) {
    queue->post([weak, weakPeer, switched] {
      auto self = weak.lock();
      if (!self) return;
      self->switching_ = false;
      if (std::exchange(self->switchAgain_, false)) {
        if (const auto active = self->server_->active()) self->runSwitch(active);
        return;
      }
      auto peer = weakPeer.lock();
      if (!peer || peer != self->server_->active()) return;
      send(peer, tavrin::server_messages::Hello{self->setup_.hostInfo()});
      if (switched) return;
      if (const auto& screen = self->setup_.screen) screen->stop();
      if (const auto config = self->stream().state().config) self->stream().start(peer, *config);
    });
  });
}

void DeviceSession::listTailnet(const std::shared_ptr<Peer>& peer) {
  // One listing at a time, and one list per peer: a request while the list
  // is read, or while this peer's list is still on its way, is answered by
  // that list. A device asking without pause thus costs one reading and
  // one copy of a list that may be megabytes, not one of each per ask.
  if (holds(tailnetAskers_, peer) || holds(tailnetSending_, peer)) return;
  tailnetAskers_.push_back(peer);
  if (tailnetReading_) return;
  tailnetReading_ = true;
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  auto reader = setup_.tailnet;
  auto queue = server_->queue();
  auto answer = [weak, queue](std::vector<tavrin::TailnetPeer> peers) {
    queue->post([weak, peers = std::move(peers)]() mutable {
      const bool large = peers.size() >= trimAfterPeers;
      if (auto self = weak.lock()) {
        self->tailnetReading_ = false;
        std::vector<std::shared_ptr<Peer>> askers;
        for (const auto& asker : std::exchange(self->tailnetAskers_, {}))
          if (auto live = asker.lock(); live && !live->closed()) askers.push_back(std::move(live));
        // Encoded once for all; nothing at all when everyone who asked left.
        std::optional<std::string> text;
        if (!askers.empty())
          text = tavrin::ServerMessage(tavrin::server_messages::TailnetPeers{std::move(peers)}).encode();
        peers = {};
        if (text) {
          for (const auto& asker : askers) {
            self->tailnetSending_.push_back(asker);
            std::weak_ptr<Peer> weakAsker = asker;
            asker->send(Peer::Bytes(text->begin(), text->end()), Peer::Opcode::text, [weak, weakAsker](bool) {
              if (auto self = weak.lock())
                std::erase_if(self->tailnetSending_, [&](const auto& sending) {
                  return sending.expired() || sending.lock() == weakAsker.lock();
                });
            });
          }
        }
      }
      peers = {};
      if (large) platform::giveBackFreedMemory();
    });
  };
  if (!reader || !setup_.worker) return answer({});
  setup_.worker->post([reader, answer] { answer(reader->read(tailnetTimeout)); });
}

}  // namespace qel
