#include "hostkit/device_session.h"

#include <unicode/uchar.h>

#include <string_view>
#include <utility>

#include "core/log.h"
#include "core/peer_policy.h"
#include "core/server_message.h"
#include "core/text.h"
#include "hostkit/display_selection.h"
#include "hostkit/input_handling.h"
#include "hostkit/screen_streaming.h"

namespace qel {

using tavrin::ClientMessage;
using tavrin::Log;
using tavrin::ServerMessage;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string bytesText(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

}  // namespace

std::shared_ptr<DeviceSession> DeviceSession::make(Setup setup) {
  auto session = std::shared_ptr<DeviceSession>(new DeviceSession(std::move(setup)));
  session->install();
  return session;
}

DeviceSession::DeviceSession(Setup setup) : setup_(std::move(setup)), server_(setup_.server) {
  if (!setup_.hostInfo) setup_.hostInfo = [] { return tavrin::HostInfo{}; };
  if (!setup_.fitAllowed) setup_.fitAllowed = [] { return false; };
  fillDefaultSteps();
}

void DeviceSession::fillDefaultSteps() {
  auto screen = server_->setup().screen;
  steps.startStream = [screen](const std::shared_ptr<Peer>&, const tavrin::StreamConfig& config) {
    if (screen) screen->start(config, {}, {});
  };
  steps.applyFit = [](const std::shared_ptr<Peer>&, bool, bool) {};
  steps.restoreFit = [] {};
  steps.shelfHello = [](const std::shared_ptr<Peer>&, const std::string&) { return false; };
  steps.lowerCurtain = [](bool) {};
  steps.setCurtain = [](bool, bool, const std::shared_ptr<Peer>&) {};
  steps.startCursor = [](const std::shared_ptr<Peer>&, bool) {};
  steps.stopCursor = [] {};
  steps.stopOutgoingPictures = [] {};
  steps.applyAudio = [](const std::shared_ptr<Peer>&) {};
  steps.reportSound = [] {};
  steps.setSoundPaused = [](bool) {};
  steps.keepMacQuiet = [] {};
  steps.giveMacSoundBack = [] {};
}

void DeviceSession::install() {
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  auto& routes = server_->routes;
  routes.authenticate = [weak](const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data) {
    if (auto self = weak.lock()) self->authenticate(peer, data);
  };
  routes.deviceMessage = [weak](const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data) {
    auto self = weak.lock();
    if (!self) return;
    auto message = ClientMessage::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!message) return;
    // A message that validates to nothing is dropped without an answer.
    if (auto valid = message->validated()) self->handle(*valid, peer);
  };
  routes.peerClosed = [weak](const std::shared_ptr<Peer>& peer) {
    if (auto self = weak.lock()) self->peerClosed(peer);
  };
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

bool DeviceSession::imagesWanted() const {
  std::lock_guard lock(imageLock_);
  return imagesWanted_;
}

void DeviceSession::setImagesWanted(bool wanted) {
  std::lock_guard lock(imageLock_);
  imagesWanted_ = wanted;
}

void DeviceSession::send(const std::shared_ptr<Peer>& peer, const ServerMessage& message) {
  if (auto text = message.encode()) peer->sendText(*text);
}

void DeviceSession::later(double seconds, std::function<void(DeviceSession&)> work) {
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  server_->queue()->postAfter(seconds, [weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void DeviceSession::report(const RemoteServer::Status& status) {
  std::weak_ptr<RemoteServer> weak = server_;
  server_->mainQueue()->post([weak, status] {
    if (auto server = weak.lock(); server && server->onStatus) server->onStatus(status);
  });
}

bool DeviceSession::tokenMatches(const std::string& offered) const {
  const auto token = server_->setup().token();
  return token && tavrin::PeerPolicy::constantTimeEqual(offered, *token);
}

// --- Authentication ---

void DeviceSession::authenticate(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data) {
  // Once refused, a connection gets no further attempt: it could otherwise
  // try token after token while its answer is delayed.
  if (peer->rejected) return;
  const auto message = ClientMessage::decode(bytesText(data));
  if (!message) return reject(peer);
  if (const auto* hello = message->as<ClientMessage::Hello>()) {
    if (tokenMatches(hello->hello.token)) return activate(peer, hello->hello);
    return reject(peer);
  }
  if (const auto* shelfHello = message->as<ClientMessage::ShelfHello>()) {
    if (steps.shelfHello(peer, shelfHello->token)) return;
    return reject(peer);
  }
  reject(peer);
}

void DeviceSession::reject(const std::shared_ptr<Peer>& peer) {
  if (peer->rejected) return;
  peer->rejected = true;
  Log::info("auth failed from " + peer->host());
  std::weak_ptr<Peer> weakPeer = peer;
  later(server_->options().authFailureDelay, [weakPeer](DeviceSession&) {
    auto peer = weakPeer.lock();
    // Only a connection that is still unauthenticated gets the late answer.
    if (!peer || peer->authed) return;
    if (auto text = ServerMessage(tavrin::server_messages::AuthFailed{}).encode()) peer->sendFinal(*text);
  });
}

// --- Activation ---

void DeviceSession::activate(const std::shared_ptr<Peer>& peer, const tavrin::ClientHello& hello) {
  peer->authed = true;
  const auto& previous = server_->active();
  const bool deviceActive = previous != nullptr;
  if (deviceActive || !lost) fitReverted = false;
  ++fitLostNumber;
  fitWanted = hello.fit ? hello.fit->validated() : std::nullopt;
  if (!deviceActive) lockedAtStart = lost ? lost->lockedAtStart : locked;
  lost.reset();
  activatedAt = server_->clock()->uptime();

  if (curtainOn) {
    const uint64_t ticket = ++curtainTicket;
    later(server_->options().curtainReask, [ticket](DeviceSession& self) {
      if (!self.curtainOn || self.curtainTicket != ticket || self.curtainAskedAt >= self.activatedAt) return;
      Log::info("curtain: the phone came back without asking for it");
      self.steps.lowerCurtain(false);
    });
  }

  const auto screen = server_->setup().screen;
  const auto input = server_->setup().input;
  if (auto old = previous) {
    server_->clearActive();
    // Its closing is not a departure: the session goes on with the new one.
    old->onClose = nullptr;
    if (auto text = ServerMessage(tavrin::server_messages::Replaced{}).encode()) old->sendFinal(*text);
    if (screen) screen->stop();
    if (input) input->releaseAll();
  }
  server_->activate(peer);
  activeName = deviceName(hello.name);

  clipboardEnabled = false;
  setImagesWanted(false);
  incomingImage.clear();
  steps.stopOutgoingPictures();
  audioKbps = 0;
  steps.reportSound();
  steps.setSoundPaused(false);

  Log::info("connected: " + peer->host() + " (the Mac was " + (lockedAtStart ? "" : "not ") + "locked at the start)");
  report({RemoteServer::Status::Connected{peer->host(), RemoteServer::Status::displayName(hello.name)}});

  if (setup_.selection) setup_.selection->select(hello.display.value_or(0));

  send(peer, tavrin::server_messages::Hello{setup_.hostInfo()});
  send(peer, tavrin::server_messages::ScreenLocked{locked});
  if (inputJapanese) send(peer, tavrin::server_messages::InputJapanese{*inputJapanese});

  const bool shapes = hello.cursorShapes.value_or(false);
  steps.startCursor(peer, shapes);
  if (input) input->handle(ClientMessage::SetLayout{hello.layout});
  if (screen) screen->drawPointer(!shapes);

  const auto config = hello.config.clamped();
  const bool allDisplays = setup_.selection && setup_.selection->requestedID() == DisplaySelection::all;
  const bool fitFirst = fitWanted && !fitReverted && setup_.fitAllowed() && !allDisplays &&
                        !(fitApplied && fitApplied->sameDesktop(fitWanted));
  if (fitFirst) {
    // The fit starts the stream once the display has its new size.
    streamConfig = config;
    steps.applyFit(peer, false, false);
    return;
  }
  steps.startStream(peer, config);
  steps.applyFit(peer, false, false);
}

// --- Departure ---

void DeviceSession::peerClosed(const std::shared_ptr<Peer>& peer) {
  if (peer != server_->active()) return;
  server_->clearActive();
  steps.stopCursor();
  setImagesWanted(false);
  steps.stopOutgoingPictures();

  const auto screen = server_->setup().screen;
  if (screen && screen->mutesMac()) steps.keepMacQuiet();
  if (screen) screen->stop();
  if (const auto input = server_->setup().input) input->releaseAll();
  steps.reportSound();
  steps.setSoundPaused(false);

  const bool byDevice = peer->leftOnPurpose();
  const double grace = server_->options().lockGrace;
  if (fitApplied) {
    const uint64_t number = ++fitLostNumber;
    later(byDevice ? 0 : grace, [number](DeviceSession& self) {
      if (self.server_->active() || self.fitLostNumber != number) return;
      self.fitReverted = false;
      self.steps.restoreFit();
    });
  }
  Log::info("disconnected: " + peer->host() + " (" + (byDevice ? "by the phone" : "lost") + ")");

  if (curtainOn && byDevice) {
    steps.lowerCurtain(true);
  } else if (curtainOn) {
    const uint64_t ticket = ++curtainTicket;
    later(server_->options().curtainGrace, [ticket](DeviceSession& self) {
      if (!self.curtainOn || self.curtainTicket != ticket || self.server_->active()) return;
      Log::info("curtain: the phone did not come back");
      self.steps.lowerCurtain(true);
    });
  }
  report({RemoteServer::Status::Waiting{}});

  if (byDevice) {
    if (locks(server_->lockAfter(), lockedAtStart)) lockNow("the phone disconnected");
    return;
  }
  const uint64_t number = ++lostCount;
  lost = Lost{number, lockedAtStart};
  later(grace, [number](DeviceSession& self) {
    if (self.server_->active() || !self.lost || self.lost->number != number) return;
    const bool lockedAtStart = self.lost->lockedAtStart;
    self.lost.reset();
    if (locks(self.server_->lockAfter(), lockedAtStart)) self.lockNow("the phone did not come back");
  });
}

void DeviceSession::lockNow(const std::string& reason) {
  if (locked) {
    Log::info("lock: " + reason + "; the Mac is locked already");
    return;
  }
  Log::info("lock: " + reason);
  std::weak_ptr<RemoteServer> weak = server_;
  server_->mainQueue()->post([weak] {
    if (auto server = weak.lock(); server && server->lockMac) server->lockMac();
  });
}

void DeviceSession::setLocked(bool value) {
  if (value == locked) return;
  locked = value;
  // An up curtain turns see-through while the Mac is locked, so the lock
  // screen can be used at the Mac, and comes back after unlocking.
  if (curtainOn && curtain) {
    server_->mainQueue()->post([held = curtain, value] { held->setSuspended(value); });
  }
  const auto device = server_->active();
  if (!device) return;
  send(device, tavrin::server_messages::ScreenLocked{value});
  if (value || !streamConfig) return;
  // The picture comes back from the unlocked desktop.
  if (const auto screen = server_->setup().screen) screen->stop();
  steps.startStream(device, *streamConfig);
}

// --- Dispatch ---

void DeviceSession::handle(const ClientMessage& message, const std::shared_ptr<Peer>& peer) {
  const auto screen = server_->setup().screen;
  const auto input = server_->setup().input;
  auto toInput = [&] {
    if (input) input->handle(message);
  };
  std::visit(
      Overloaded{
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
            streamConfig = m.config;
            if (screen) screen->update(m.config);
          },
          [&](const ClientMessage::Ping& m) { send(peer, tavrin::server_messages::Pong{m.ts}); },
          [&](const ClientMessage::Clipboard& m) {
            clipboardLine_.write("clipboard text from phone: " + std::to_string(m.text.size()) + " bytes");
            std::weak_ptr<DeviceSession> weak = weak_from_this();
            server_->mainQueue()->post([weak, text = m.text, name = activeName] {
              if (auto self = weak.lock(); self && self->onClipboardFromPhone) self->onClipboardFromPhone(text, name);
            });
          },
          [&](const ClientMessage::ClipboardSharing& m) { clipboardEnabled = m.on; },
          [&](const ClientMessage::ClipboardImages& m) {
            imagesLine_.write(std::string("phone takes clipboard images: ") + (m.on ? "true" : "false"));
            setImagesWanted(m.on);
            if (!m.on) steps.stopOutgoingPictures();
          },
          [&](const ClientMessage::Display& m) { switchDisplay(m.display, peer); },
          [&](const ClientMessage::Audio& m) {
            if (m.kbps == 0) steps.giveMacSoundBack();
            audioKbps = m.kbps;
            steps.applyAudio(peer);
            steps.reportSound();
          },
          [&](const ClientMessage::SoundPaused& m) {
            soundLine_.write(std::string("phone ") + (m.paused ? "stopped" : "resumed") + " the sound");
            steps.setSoundPaused(m.paused);
          },
          [&](const ClientMessage::Curtain& m) { steps.setCurtain(m.on, m.blockInput, peer); },
          [&](const ClientMessage::Fit& m) {
            if (m.size) fitReverted = false;
            fitWanted = m.size;
            steps.applyFit(peer, false, false);
          },
          [&](const ClientMessage::Refresh&) {
            if (screen) screen->requestKeyFrame();
          },
          [&](const ClientMessage::TailnetPeers&) { listTailnet(peer); },
          // Shelf requests belong on shelf connections; the rest is not for
          // the main connection either.
          [](const auto&) {},
      },
      message.value);
}

void DeviceSession::switchDisplay(uint32_t display, const std::shared_ptr<Peer>& peer) {
  if (setup_.selection) setup_.selection->select(display);
  if (fitWanted) {
    steps.applyFit(peer, true, false);
    return;
  }
  runSwitch(peer);
}

void DeviceSession::runSwitch(const std::shared_ptr<Peer>& peer) {
  const auto screen = server_->setup().screen;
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
      if (const auto screen = self->server_->setup().screen) screen->stop();
      if (self->streamConfig) self->steps.startStream(peer, *self->streamConfig);
    });
  });
}

void DeviceSession::listTailnet(const std::shared_ptr<Peer>& peer) {
  // One listing at a time: a request while one runs waits for its answer.
  const bool running = !tailnetAskers_.empty();
  tailnetAskers_.push_back(peer);
  if (running) return;
  std::weak_ptr<DeviceSession> weak = weak_from_this();
  auto reader = setup_.tailnet;
  auto queue = server_->queue();
  auto answer = [weak, queue](std::vector<tavrin::TailnetPeer> peers) {
    queue->post([weak, peers = std::move(peers)] {
      auto self = weak.lock();
      if (!self) return;
      auto askers = std::move(self->tailnetAskers_);
      self->tailnetAskers_.clear();
      for (const auto& asker : askers)
        if (auto peer = asker.lock()) send(peer, tavrin::server_messages::TailnetPeers{peers});
    });
  };
  if (!reader || !setup_.worker) return answer({});
  setup_.worker->post([reader, answer] { answer(reader->read(tailnetTimeout)); });
}

}  // namespace qel
