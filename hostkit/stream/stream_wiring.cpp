#include "hostkit/stream/stream_wiring.h"

#include <utility>

#include "core/audio_packet.h"
#include "core/log.h"
#include "core/server_message.h"
#include "core/video_frame.h"
#include "hostkit/session/screen_streaming.h"

namespace qel {

using tavrin::Log;
namespace messages = tavrin::server_messages;

std::shared_ptr<StreamWiring> StreamWiring::make(Setup setup) {
  const auto session = setup.session;
  auto wiring = std::shared_ptr<StreamWiring>(new StreamWiring(std::move(setup)));
  session->use(wiring);
  return wiring;
}

StreamWiring::StreamWiring(Setup setup)
    : SessionStream(setup.session->setup().screen),
      setup_(std::move(setup)),
      server_(setup_.server),
      // Held weakly only: the session holds its stream weakly too.
      session_(std::exchange(setup_.session, nullptr)) {
  if (!setup_.hostInfo) setup_.hostInfo = [] { return tavrin::HostInfo{}; };
  if (!setup_.cursorPosition) setup_.cursorPosition = [] { return std::optional<platform::Point>(); };
}

void StreamWiring::startCursor(const std::shared_ptr<Peer>& peer, bool shapes) {
  startCursorUpdates();
  if (shapes) startShapeUpdates(peer);
}

std::function<void()> StreamWiring::forActive(const std::weak_ptr<Peer>& peer,
                                              std::function<void(StreamWiring&, const std::shared_ptr<Peer>&)> work) {
  std::weak_ptr<StreamWiring> weak = weak_from_this();
  return [weak, peer, work = std::move(work)] {
    auto self = weak.lock();
    auto device = peer.lock();
    if (!self || !self->isActive(device)) return;
    work(*self, device);
  };
}

void StreamWiring::nextOnServerQueue(const std::weak_ptr<Peer>& peer,
                                     std::function<void(StreamWiring&, const std::shared_ptr<Peer>&)> work) {
  server_->queue()->postNext(forActive(peer, std::move(work)));
}

void StreamWiring::onServerQueue(const std::weak_ptr<Peer>& peer,
                                 std::function<void(StreamWiring&, const std::shared_ptr<Peer>&)> work, double delay) {
  auto run = forActive(peer, std::move(work));
  if (delay > 0) {
    server_->queue()->postAfter(delay, std::move(run));
  } else {
    server_->queue()->post(std::move(run));
  }
}

// --- Stream ---

void StreamWiring::startStream(const std::shared_ptr<Peer>& peer, const tavrin::StreamConfig& config, int tries) {
  auto& s = state_;
  s.config = config;
  const int64_t start = ++s.starts;
  s.framesSinceStart = 0;
  s.lastStart = uptime();
  const auto session = session_.lock();
  if (session && uptime() - session->fit().state().lastChange < fitWatchWindow) {
    onServerQueue(
        peer,
        [start, tries](StreamWiring& self, const std::shared_ptr<Peer>& device) {
          self.checkPicture(device, start, tries);
        },
        noPictureDelay);
  }
  if (auto capture = screen()) {
    std::weak_ptr<StreamWiring> weak = weak_from_this();
    std::weak_ptr<Peer> weakPeer = peer;
    capture->start(
        config,
        [weak, weakPeer](const tavrin::VideoFrame& frame) {
          auto self = weak.lock();
          if (!self) return;
          // Laid out for the wire once, here; the bytes then move on to the socket.
          self->onServerQueue(
              weakPeer, [bytes = frame.encoded()](StreamWiring& wiring, const std::shared_ptr<Peer>& device) mutable {
                wiring.frame(device, std::move(bytes));
              });
        },
        [weak, weakPeer](const std::string& reason) {
          if (auto self = weak.lock())
            self->onServerQueue(weakPeer, [reason](StreamWiring& wiring, const std::shared_ptr<Peer>& device) {
              wiring.captureError(device, reason);
            });
        });
  }
  applyAudio(peer);
}

void StreamWiring::checkPicture(const std::shared_ptr<Peer>& peer, int64_t start, int tries) {
  auto& s = state_;
  if (s.starts != start || s.framesSinceStart != 0 || !s.config) return;
  if (tries > 0) {
    Log::info("fit: no picture after the displays changed; starting the capture again");
    if (auto capture = screen()) capture->stop();
    startStream(peer, *s.config, tries - 1);
    return;
  }
  // Two remakes of the fit are all the server tries; after that it gives up.
  const auto session = session_.lock();
  if (!session || !session->fit().state().applied || fitRemakes_ > 1) return;
  ++fitRemakes_;
  const bool modesOnly = fitRemakes_ == 2;
  Log::info(std::string("fit: still no picture; ") +
            (modesOnly ? "using the display's modes" : "making the virtual display again"));
  session->fit().apply(peer, true, modesOnly);
}

void StreamWiring::pictureShown() {
  ++state_.framesSinceStart;
  fitRemakes_ = 0;
}

void StreamWiring::frame(const std::shared_ptr<Peer>& peer, std::optional<Peer::Bytes> bytes) {
  pictureShown();
  if (!bytes) return;
  sentVideoBytes_ += bytes->size();
  largestFrame_ = std::max<uint64_t>(largestFrame_, bytes->size());
  logTraffic();
  peer->sendBinary(std::move(*bytes));
}

void StreamWiring::captureError(const std::shared_ptr<Peer>& peer, const std::string& reason) {
  if (reason == "captureStopped" && uptime() - lastCaptureRestart_ > restartSpacing) {
    lastCaptureRestart_ = uptime();
    onServerQueue(
        peer,
        [](StreamWiring& self, const std::shared_ptr<Peer>& device) {
          const auto config = self.state_.config;
          if (!config) return;
          Log::info("restarting the capture after it stopped");
          device->send(messages::Hello{self.setup_.hostInfo()});
          if (auto capture = self.screen()) capture->stop();
          self.startStream(device, *config, 1);
        },
        restartDelay);
    return;
  }
  peer->send(messages::Error{reason});
}

// --- Sound ---

void StreamWiring::applyAudio(const std::shared_ptr<Peer>& peer) {
  auto capture = screen();
  if (!capture) return;
  const int64_t kbps = state_.audioKbps;
  if (kbps <= 0) {
    capture->setAudio(0, {});
    return;
  }
  std::weak_ptr<StreamWiring> weak = weak_from_this();
  std::weak_ptr<Peer> weakPeer = peer;
  capture->setAudio(kbps, [weak, weakPeer](const tavrin::AudioPacket& packet) {
    if (auto self = weak.lock())
      self->nextOnServerQueue(weakPeer, [packet](StreamWiring& wiring, const std::shared_ptr<Peer>& device) {
        wiring.packet(device, packet);
      });
  });
}

void StreamWiring::packet(const std::shared_ptr<Peer>& peer, const tavrin::AudioPacket& packet) {
  ++sentAudioPackets_;
  logTraffic();
  if (auto bytes = packet.encoded()) peer->sendBinary(std::move(*bytes));
}

void StreamWiring::reportSound() {
  const bool on = server_->active() != nullptr && state_.audioKbps > 0;
  if (on == soundReported_) return;
  soundReported_ = on;
  if (const auto session = session_.lock()) session->tell([on](HostEvents& events) { events.sound(on); });
}

void StreamWiring::logTraffic() {
  const double now = uptime();
  if (now - diagnosticsStart_ < trafficWindow) return;
  if (diagnosticsStart_ > 0 && state_.audioKbps > 0) {
    Log::info("traffic: video " + std::to_string(sentVideoBytes_ * 8 / 5000) + "kbps, largest frame " +
              std::to_string(largestFrame_ / 1024) + "KB, audio " + std::to_string(sentAudioPackets_) + " packets");
  }
  diagnosticsStart_ = now;
  sentVideoBytes_ = 0;
  sentAudioPackets_ = 0;
  largestFrame_ = 0;
}

// --- Cursor ---

void StreamWiring::startCursorUpdates() {
  stopCursorUpdates();
  std::weak_ptr<StreamWiring> weak = weak_from_this();
  cursorTimer_ = server_->queue()->every(cursorInterval, [weak] {
    if (auto self = weak.lock()) self->cursorTick();
  });
  // The first event is immediate, so a new device sees the pointer at once.
  cursorTick();
}

void StreamWiring::stopCursorUpdates() {
  if (setup_.shapeWatcher) setup_.shapeWatcher->stop();
  cursorTimer_.cancel();
  cursorTimer_ = {};
  lastCursor_.reset();
}

void StreamWiring::cursorTick() {
  const auto& device = server_->active();
  if (!device) return;
  const auto position = setup_.cursorPosition();
  if (!position || position == lastCursor_) return;
  lastCursor_ = position;
  device->send(messages::Cursor{position->x, position->y});
}

void StreamWiring::startShapeUpdates(const std::shared_ptr<Peer>& peer) {
  shapeSender_ = CursorShapeSender();
  if (!setup_.shapeWatcher) return;
  std::weak_ptr<StreamWiring> weak = weak_from_this();
  std::weak_ptr<Peer> weakPeer = peer;
  setup_.shapeWatcher->start([weak, weakPeer](const CursorShape& shape) {
    auto self = weak.lock();
    if (!self) return;
    self->onServerQueue(weakPeer, [shape](StreamWiring& wiring, const std::shared_ptr<Peer>& device) {
      const auto m = wiring.shapeSender_.message(shape);
      device->send(messages::CursorShape{m.id, m.png, m.width, m.height, m.hotX, m.hotY});
    });
  });
}

}  // namespace qel
