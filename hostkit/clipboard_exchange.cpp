#include "hostkit/clipboard_exchange.h"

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
    : server_(session->server()), session_(session), fromPhone_(std::move(fromPhone)) {}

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
  auto session = session_.lock();
  return session && session->imagesWanted();
}

bool ClipboardExchange::handle(const ClientMessage& message, const std::shared_ptr<Peer>&) {
  // The session itself logs the text and tells the application; the
  // clipboard here only takes it.
  const auto* text = message.as<ClientMessage::Clipboard>();
  if (!text || !fromPhone_.text) return false;
  server_->mainQueue()->post([weak = weak_from_this(), text = text->text, from = server_->activeName()] {
    if (auto self = weak.lock()) self->fromPhone_.text(text, from);
  });
  return false;
}

void ClipboardExchange::sendClipboard(std::string text) {
  onServerQueue([text = std::move(text)](ClipboardExchange& self, DeviceSession& session) {
    const auto& device = self.server_->active();
    if (!session.clipboardEnabled() || !device) return;
    if (text.size() > maxTextBytes) return;
    DeviceSession::send(device, tavrin::server_messages::Clipboard{text});
  });
}

void ClipboardExchange::sendClipboardImage(Bytes bytes, tavrin::ClipImageFormat format) {
  onServerQueue([bytes = std::move(bytes), format](ClipboardExchange& self, DeviceSession& session) {
    const bool sharing = session.clipboardEnabled();
    const bool images = session.imagesWanted();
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
