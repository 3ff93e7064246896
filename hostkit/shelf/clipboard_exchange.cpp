#include "hostkit/shelf/clipboard_exchange.h"

#include <algorithm>

#include "core/clip_image.h"
#include "core/log.h"
#include "core/server_message.h"
#include "core/weak_call.h"

namespace qel {

using tavrin::ClientMessage;
using tavrin::Log;

namespace {

const char* word(bool value) { return value ? "true" : "false"; }

}  // namespace

std::shared_ptr<ClipboardExchange> ClipboardExchange::make(const std::shared_ptr<DeviceSession>& session,
                                                           FromPhone fromPhone) {
  auto exchange = std::shared_ptr<ClipboardExchange>(new ClipboardExchange(session, std::move(fromPhone)));
  session->attach(exchange);
  if (exchange->fromPhone_.image) {
    const auto& server = session->server();
    server->onClipboardPicture([weak = std::weak_ptr<ClipboardExchange>(exchange), main = server->mainQueue()](
                                   const tavrin::ClipPicture& picture, const std::string& from) {
      main->post([weak, picture, from] {
        if (auto self = weak.lock()) self->fromPhone_.image(picture.data, picture.format, from);
      });
    });
  }
  return exchange;
}

ClipboardExchange::ClipboardExchange(const std::shared_ptr<DeviceSession>& session, FromPhone fromPhone)
    : server_(session->server()),
      session_(session),
      fromPhone_(std::move(fromPhone)),
      textLine_(server_->queue(), server_->clock(), "clipboard texts"),
      imagesLine_(server_->queue(), server_->clock(), "clipboard image choices") {}

ClipboardExchange::~ClipboardExchange() { timer_.cancel(); }

double ClipboardExchange::pieceInterval(const std::optional<tavrin::StreamConfig>& stream) {
  const double mbps = stream ? stream->bitrateMbps : unknownStreamMbps;
  const double bitsPerSecond = std::max(pictureShare * mbps, floorMbps) * 1'000'000;
  return double(tavrin::ClipChunk::payloadBytes * 8) / bitsPerSecond;
}

void ClipboardExchange::onServerQueue(std::function<void(ClipboardExchange&, DeviceSession&)> work) {
  server_->queue()->post([self = shared_from_this(), work = std::move(work)] {
    if (auto session = self->session_.lock()) work(*self, *session);
  });
}

bool ClipboardExchange::acceptsImages() const {
  if (session_.expired()) return false;
  std::lock_guard lock(imageLock_);
  return imagesWanted_;
}

void ClipboardExchange::setImagesWanted(bool wanted) {
  std::lock_guard lock(imageLock_);
  imagesWanted_ = wanted;
}

void ClipboardExchange::activated(const Activation&) {
  // Each device says for itself whether it shares and takes pictures.
  sharing_ = false;
  setImagesWanted(false);
}

void ClipboardExchange::departed(const Departure&) { setImagesWanted(false); }

bool ClipboardExchange::handle(const ClientMessage& message, const std::shared_ptr<Peer>&) {
  if (const auto* text = message.as<ClientMessage::Clipboard>()) {
    fromDevice(text->text);
    return true;
  }
  if (const auto* sharing = message.as<ClientMessage::ClipboardSharing>()) {
    sharing_ = sharing->on;
    return true;
  }
  if (const auto* images = message.as<ClientMessage::ClipboardImages>()) {
    imagesLine_.write(std::string("phone takes clipboard images: ") + word(images->on));
    setImagesWanted(images->on);
    if (!images->on) stopImageTimer();
    return true;
  }
  return false;
}

void ClipboardExchange::fromDevice(const std::string& text) {
  // Whatever the device's sharing choice: what it copies is its own to give.
  textLine_.write("clipboard text from phone: " + std::to_string(text.size()) + " bytes");
  const auto& from = server_->activeName();
  if (fromPhone_.text) {
    server_->mainQueue()->post([weak = weak_from_this(), text, from] {
      if (auto self = weak.lock()) self->fromPhone_.text(text, from);
    });
  }
  if (auto session = session_.lock())
    session->tell([text, from](HostEvents& events) { events.clipboardText(text, from); });
}

void ClipboardExchange::sendClipboard(std::string text) {
  onServerQueue([text = std::move(text)](ClipboardExchange& self, DeviceSession&) {
    const auto& device = self.server_->active();
    if (!self.sharing_ || !device) return;
    if (text.size() > maxTextBytes) return;
    DeviceSession::send(device, tavrin::server_messages::Clipboard{text});
  });
}

void ClipboardExchange::sendClipboardImage(Bytes bytes, tavrin::ClipImageFormat format) {
  onServerQueue([bytes = std::move(bytes), format](ClipboardExchange& self, DeviceSession&) {
    const bool sharing = self.sharing_;
    const bool images = self.acceptsImages();
    const bool connected = self.server_->active() != nullptr;
    if (!sharing || !images || !connected) {
      Log::info(std::string("clipboard image not sent: sharing ") + word(sharing) + ", images " + word(images) +
                ", connected " + word(connected));
      return;
    }
    Log::info("clipboard image to phone: " + std::to_string(bytes.size() / 1024) + "KB");
    // Cut once, here; a picture still going loses its remaining pieces.
    auto pieces = tavrin::ClipImage::chunks(bytes, format, self.server_->nextTransfer());
    self.outgoing_.assign(std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    self.startImageTimer();
  });
}

void ClipboardExchange::startImageTimer() {
  // A running timer keeps its rate and finds the new pieces.
  if (timer_.valid() || outgoing_.empty()) return;
  const auto session = session_.lock();
  const double interval = pieceInterval(session ? session->stream().state().config : std::nullopt);
  timer_ = server_->queue()->every(interval, tavrin::weakly(this, &ClipboardExchange::tick));
  tick();
}

void ClipboardExchange::stopImageTimer() {
  timer_.cancel();
  timer_ = {};
  outgoing_.clear();
}

void ClipboardExchange::tick() {
  const auto device = server_->active();
  if (!device || outgoing_.empty()) return stopImageTimer();
  auto piece = std::move(outgoing_.front());
  outgoing_.pop_front();
  // Past the send queue: a piece never waits behind queued frames.
  device->sendBinary(piece.encoded());
  if (piece.index + 1 == piece.count) Log::info("clipboard image sent: " + std::to_string(piece.count) + " pieces");
}

}  // namespace qel
