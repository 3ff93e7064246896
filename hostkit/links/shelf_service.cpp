#include "hostkit/links/shelf_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/bounded_file.h"
#include "core/clip_image.h"
#include "core/enum_words.h"
#include "core/file_chunk.h"
#include "core/log.h"
#include "core/peer_policy.h"
#include "core/text.h"
#include "hostkit/session/mac_name.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/shelf/shelf_export.h"
#include "hostkit/shelf/shelf_intake.h"
#include "hostkit/shelf/shelf_ledger.h"
#include "hostkit/shelf/shelf_saving.h"

namespace qel {

using tavrin::ClientMessage;
using tavrin::Log;
using tavrin::ServerMessage;
using tavrin::ShelfItem;

namespace {

constexpr const char* phoneKind = "phone";

std::string kilobytes(int64_t bytes) { return std::to_string(bytes / 1024) + "KB"; }

std::string errorText(int error) { return std::strerror(error); }

// Lines of one kind written at once in a second before the rest are counted.
constexpr int lineBurst = 10;

bool isDevice(const Peer& peer) { return !peer.passPeer; }

}  // namespace

void ShelfService::FileIncoming::close() {
  idle.cancel();
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void ShelfService::FileIncoming::discard() {
  close();
  std::error_code ignored;
  std::filesystem::remove(url, ignored);
}

std::shared_ptr<ShelfService> ShelfService::make(Setup setup) {
  auto service = std::shared_ptr<ShelfService>(new ShelfService(std::move(setup)));
  service->attach();
  return service;
}

ShelfService::ShelfService(Setup setup)
    : setup_(std::move(setup)),
      queue_(setup_.server->queue()),
      main_(setup_.server->mainQueue()),
      shelf_(setup_.shelf),
      peers_(setup_.peerStore),
      linkID_(setup_.linkID),
      wake_(WakeRequests::make(setup_.server, setup_.wakeQueue, {setup_.wake, setup_.wakeAllowed})),
      sharing_(PeerSharing::make(setup_.server, {peers_, linkID_, setup_.onPeerAsk})),
      connectionLine_(queue_, setup_.server->clock(), "shelf connections refused", 1, lineBurst),
      requestLine_(queue_, setup_.server->clock(), "shelf requests", 1, lineBurst),
      fetchLine_(queue_, setup_.server->clock(), "shelf fetches", 1, lineBurst),
      uploadLine_(queue_, setup_.server->clock(), "shelf uploads", 1, lineBurst) {
  if (!setup_.hostName) setup_.hostName = [] { return std::string(MacName::fallback); };
  if (!setup_.freeBytes) {
    setup_.freeBytes = [shelf = std::weak_ptr<ShelfIntake>(shelf_.intake)]() -> std::optional<int64_t> {
      auto intake = shelf.lock();
      return intake ? intake->freeBytes() : std::nullopt;
    };
  }
  lastPeers_ = peersMessage();
}

ShelfService::~ShelfService() {
  for (auto& [key, transfers] : transfers_) {
    if (transfers.incoming) transfers.incoming->discard();
    if (transfers.sendingFile && transfers.sendingFile->fd >= 0) ::close(transfers.sendingFile->fd);
  }
}

void ShelfService::attach() {
  std::weak_ptr<ShelfService> weak = weak_from_this();
  auto& server = *setup_.server;
  server.route(RemoteServer::Route::shelfMessage, [weak](const std::shared_ptr<Peer>& peer, const auto& data) {
    if (auto self = weak.lock()) self->message(peer, data);
  });
  server.route(RemoteServer::Route::filePiece, [weak](const std::shared_ptr<Peer>& peer, const auto& data) {
    if (auto self = weak.lock()) self->filePiece(peer, data);
  });
  server.route(RemoteServer::Route::shelfPicture, [weak](const std::shared_ptr<Peer>& peer, const auto& data) {
    if (auto self = weak.lock()) self->picturePiece(peer, data);
  });
  server.onShelfClosed([weak](const std::shared_ptr<Peer>& peer) {
    if (auto self = weak.lock()) self->closed(peer);
  });
  if (peers_) {
    // The shelf notifies on whatever thread changed it; only hop here.
    peers_->addObserver([weak, queue = queue_] {
      queue->post([weak] {
        if (auto self = weak.lock()) self->peersChanged();
      });
    });
  }
  if (shelf_.ledger) {
    // The shelf notifies on whatever thread changed it; only hop here.
    shelf_.ledger->addObserver([weak, queue = queue_] {
      queue->post([weak] {
        if (auto self = weak.lock()) self->shelfChanged();
      });
    });
  }
}

ShelfService::Callbacks ShelfService::callbacks() const {
  std::lock_guard lock(mutex_);
  return callbacks_;
}

void ShelfService::setOnShelfCopy(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mutex_);
  callbacks_.shelfCopy = std::move(handler);
}

void ShelfService::setOnShelfArrival(
    std::function<void(const ShelfItem&, std::optional<std::filesystem::path>)> handler) {
  std::lock_guard lock(mutex_);
  callbacks_.arrival = std::move(handler);
}

void ShelfService::setFileNotice(FileNotice notice) {
  std::lock_guard lock(mutex_);
  callbacks_.fileNotice = std::move(notice);
}

void ShelfService::back(const std::shared_ptr<Peer>& peer,
                        std::function<void(ShelfService&, const std::shared_ptr<Peer>&)> work) {
  queue_->post([weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer), work = std::move(work)] {
    auto self = weak.lock();
    auto peer = weakPeer.lock();
    if (!self || !peer || peer->closed()) return;
    work(*self, peer);
  });
}

// --- Activation ---

void ShelfService::admit(const std::shared_ptr<Peer>& peer, const std::optional<Admission::OtherHost>& host) {
  if (!host) {
    if (roomFor(peer, std::nullopt)) activate(peer, std::nullopt, std::nullopt);
    return;
  }
  if (roomFor(peer, host->id)) activate(peer, host->id, host->pass);
}

bool ShelfService::roomFor(const std::shared_ptr<Peer>& peer, const std::optional<std::string>& passPeer) {
  const size_t most = passPeer ? maxConnectionsPerPass : maxConnectionsWithToken;
  size_t open = 0;
  for (const auto& other : setup_.server->shelfConnections())
    if (other->passPeer == passPeer && !other->closed()) ++open;
  if (open < most) return true;
  // Not "authFailed": the pass is good, and its holder must try again later
  // rather than give up on it.
  connectionLine_.write("shelf: " + std::to_string(open) + " connections open with " +
                        (passPeer ? "another Veru's pass" : "the token") + ", one more from " + peer->host() +
                        " closed");
  peer->close();
  return false;
}

void ShelfService::activate(const std::shared_ptr<Peer>& peer, std::optional<std::string> passPeer,
                            std::optional<std::string> pass) {
  setup_.server->activateShelf(peer, std::move(passPeer), std::move(pass));
  transfers_[peer.get()] = Transfers{};
  peer->onSent = [weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer)] {
    auto self = weak.lock();
    auto peer = weakPeer.lock();
    if (self && peer) self->pump(peer);
  };
  if (shelf_.ledger) answerWithList(peer);
  if (isDevice(*peer)) {
    if (auto peersList = peersMessage()) peer->send(*peersList);
  }
}

// --- Requests ---

void ShelfService::message(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data) {
  const auto decoded = ClientMessage::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!decoded) return;
  const auto message = decoded->validated();
  const bool device = isDevice(*peer);
  if (!message) {
    if (device && decoded->as<ClientMessage::ShelfPutFile>()) {
      requestLine_.write("shelf: file refused (name or size)");
      if (shelf_.ledger) answerWithList(peer);
    }
    return;
  }
  if (!device) {
    // Another Veru only reads, and may end its own sharing.
    if (const auto* remove = message->as<ClientMessage::ShelfPeerRemove>()) {
      if (!peers_ || remove->id != *peer->passPeer) return;
      Log::info("peer stopped sharing");
      peers_->remove(remove->id);
      return;
    }
    if (!message->as<ClientMessage::ShelfFetch>() && !message->as<ClientMessage::ShelfThumb>() &&
        !message->as<ClientMessage::ShelfCancel>())
      return;
  }
  handle(*message, peer);
}

void ShelfService::handle(const ClientMessage& message, const std::shared_ptr<Peer>& peer) {
  if (const auto* wakeRequest = message.as<ClientMessage::ShelfWake>()) return wake_->request(peer, wakeRequest->mac);
  if (const auto* notify = message.as<ClientMessage::ShelfNotify>()) {
    if (auto notice = callbacks().fileNotice) {
      notice(notify->token, notify->key, notify->sandbox, notify->on, notify->topic);
    } else {
      requestLine_.write("shelf: push registration not kept (no file-notice sender)");
    }
    return;
  }
  // Sharing needs the peer store, not the shelf.
  if (message.as<ClientMessage::ShelfPeerAsk>() || message.as<ClientMessage::ShelfPeerAdd>() ||
      message.as<ClientMessage::ShelfPeerRemove>()) {
    if (peers_) handlePeers(message, peer);
    return;
  }
  if (!shelf_.ledger) return;
  if (const auto* fetchRequest = message.as<ClientMessage::ShelfFetch>()) return fetch(fetchRequest->id, peer);
  if (const auto* put = message.as<ClientMessage::ShelfPutText>()) {
    if (!shelf_.intake->putText(put->text, put->from, phoneKind, false)) answerWithList(peer);
    return;
  }
  if (const auto* put = message.as<ClientMessage::ShelfPutImage>()) {
    auto& transfers = transfers_[peer.get()];
    transfers.picture = PictureIncoming{put->transfer, put->from, put->save.value_or(false)};
    transfers.assembler = {};
    return;
  }
  if (const auto* remove = message.as<ClientMessage::ShelfRemove>()) {
    requestLine_.write("shelf: remove");
    if (!shelf_.ledger->remove(remove->id)) answerWithList(peer);
    return;
  }
  if (const auto* pin = message.as<ClientMessage::ShelfPin>()) {
    requestLine_.write(pin->pinned ? "shelf: pin" : "shelf: unpin");
    if (!shelf_.ledger->pin(pin->id, pin->pinned)) answerWithList(peer);
    return;
  }
  if (const auto* thumb = message.as<ClientMessage::ShelfThumb>()) {
    setup_.thumbQueue->post([weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer),
                             exporting = shelf_.exporting, id = thumb->id] {
      auto jpeg = exporting->thumbnail(id);
      auto self = weak.lock();
      auto peer = weakPeer.lock();
      if (!self || !peer) return;
      self->back(peer, [id, jpeg = std::move(jpeg)](ShelfService&, const std::shared_ptr<Peer>& peer) {
        const ServerMessage reply = jpeg ? ServerMessage(ServerMessage::ShelfThumb{id, tavrin::base64::encode(*jpeg)})
                                         : ServerMessage(ServerMessage::ShelfMissing{id});
        if (auto text = reply.encode()) peer->enqueueText(*text);
      });
    });
    return;
  }
  if (const auto* copy = message.as<ClientMessage::ShelfCopy>()) {
    requestLine_.write("shelf: copy to this computer's clipboard for the phone");
    if (auto handler = callbacks().shelfCopy) main_->post([handler, id = copy->id] { handler(id); });
    return;
  }
  if (const auto* put = message.as<ClientMessage::ShelfPutFile>()) return putFile(*put, peer);
  if (const auto* save = message.as<ClientMessage::ShelfSave>()) {
    requestLine_.write("shelf: save to the save folder for the phone");
    setup_.fileQueue->post(
        [weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer), saving = shelf_.saving, id = save->id] {
          // Saved once for the phone is enough: a request again (or by the
          // thousand) for a file whose copy is still there copies nothing.
          if (saving->savedFile(id)) return;
          auto self = weak.lock();
          auto peer = weakPeer.lock();
          if (self && peer) self->back(peer, [](ShelfService& self, const auto& peer) { self.answerWithList(peer); });
        });
    return;
  }
  if (const auto* cancelRequest = message.as<ClientMessage::ShelfCancel>())
    return cancel(cancelRequest->transfer, peer);
}

void ShelfService::handlePeers(const ClientMessage& message, const std::shared_ptr<Peer>& peer) {
  if (const auto* ask = message.as<ClientMessage::ShelfPeerAsk>()) return sharing_->ask(peer, ask->id, ask->name);
  if (const auto* add = message.as<ClientMessage::ShelfPeerAdd>()) {
    if (linkID_ && add->id == *linkID_) return;
    if (!tavrin::PeerPolicy::isShelfPeerHost(add->host, setup_.server->allowLocal())) {
      // Our pass and the shelf must not travel off the tailnet.
      requestLine_.write("shelf: peer not added, its address is not on the tailnet");
      if (auto peersList = peersMessage()) peer->send(*peersList);
      return;
    }
    peers_->add(add->id, add->name, add->host, add->port, add->pass);
    return;
  }
  if (const auto* remove = message.as<ClientMessage::ShelfPeerRemove>()) {
    if (!peers_->remove(remove->id)) sendPeers();
  }
}

void ShelfService::fetch(const std::string& id, const std::shared_ptr<Peer>& peer) {
  auto missing = [&] { peer->send(ServerMessage::ShelfMissing{id}); };
  const auto item = shelf_.ledger->item(id);
  if (!item) return missing();
  // Secrets and pairing links are the device's alone.
  if (!isDevice(*peer) && (item->secret.value_or(false) || item->connection)) return missing();
  if (item->kind == ShelfItem::Kind::text) {
    auto text = shelf_.ledger->text(id);
    if (!text) return missing();
    fetchLine_.write("shelf: text fetched, " + std::to_string(text->size()) + " bytes");
    peer->send(ServerMessage::ShelfText{id, std::move(*text)});
    return;
  }
  auto& transfers = transfers_[peer.get()];
  if (transfers.fetches() >= maxFetchesWaiting) {
    fetchLine_.write("shelf: fetch refused, " + std::to_string(maxFetchesWaiting) + " already waiting");
    return missing();
  }
  auto& waiting = item->kind == ShelfItem::Kind::image ? transfers.picturesWaiting : transfers.filesWaiting;
  waiting.push_back(id);
  pump(peer);
}

// --- Lists ---

ServerMessage ShelfService::list(bool forDevice) const {
  ServerMessage::Shelf shelf{setup_.hostName(), shelf_.ledger->items(), linkID_};
  // A pairing link carries this machine's token, and a secret's print would
  // let another host test guesses of a short secret: both are the device's
  // alone.
  if (!forDevice)
    std::erase_if(shelf.items,
                  [](const ShelfItem& item) { return item.connection.has_value() || item.secret.value_or(false); });
  return shelf;
}

void ShelfService::answerWithList(const std::shared_ptr<Peer>& peer) { peer->send(list(isDevice(*peer))); }

void ShelfService::shelfChanged() {
  if (!shelf_.ledger) return;
  const auto connections = setup_.server->shelfConnections();
  if (connections.empty()) return;
  std::optional<std::string> device;
  std::optional<std::string> other;
  for (const auto& peer : connections) {
    auto& text = isDevice(*peer) ? device : other;
    if (!text) text = list(isDevice(*peer)).encode().value_or("");
    if (!text->empty()) peer->sendText(*text);
  }
}

std::optional<ServerMessage> ShelfService::peersMessage() const {
  if (!peers_) return std::nullopt;
  ServerMessage::ShelfPeers message;
  for (const auto& peer : peers_->peers())
    message.peers.push_back(tavrin::ShelfPeer{peer.id, peer.name, livePeers_.contains(peer.id)});
  return ServerMessage(std::move(message));
}

void ShelfService::sendPeers() {
  auto message = peersMessage();
  if (!message || message == lastPeers_) return;
  lastPeers_ = message;
  for (const auto& peer : setup_.server->shelfConnections())
    if (isDevice(*peer)) peer->send(*message);
}

void ShelfService::setPeersLive(std::set<std::string> ids) {
  queue_->post([weak = weak_from_this(), ids = std::move(ids)]() mutable {
    auto self = weak.lock();
    if (!self || ids == self->livePeers_) return;
    self->livePeers_ = std::move(ids);
    self->sendPeers();
  });
}

void ShelfService::peersChanged() {
  if (!peers_) return;
  for (const auto& peer : setup_.server->shelfConnections()) {
    if (!peer->passPeer) continue;
    const auto id = peer->pass ? peers_->peerID(*peer->pass) : std::nullopt;
    if (id == peer->passPeer) continue;
    Log::info("another Veru's shelf connection closed: its pass no longer opens the shelf");
    peer->close();
  }
  sendPeers();
}

// --- Incoming pictures and files ---

void ShelfService::picturePiece(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data) {
  if (!shelf_.ledger) return;
  auto found = transfers_.find(peer.get());
  if (found == transfers_.end() || !found->second.picture) return;
  auto& transfers = found->second;
  auto piece = tavrin::ClipChunk::decode(data);
  if (!piece || piece->transfer != transfers.picture->transfer) return;
  auto picture = transfers.assembler.add(std::move(*piece));
  if (!picture) return;
  const auto incoming = *transfers.picture;
  transfers.picture.reset();
  transfers.assembler = {};
  // Reading a picture can take seconds: those that wait hold their bytes,
  // so only so many bytes may wait at once.
  auto ticket = pictures_.take(int64_t(picture->data.size()));
  if (!ticket) {
    uploadLine_.write("shelf: picture from phone refused, " + kilobytes(pictures_.taken()) +
                      " of pictures waiting to be read");
    return answerWithList(peer);
  }
  setup_.pictureQueue->post([weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer), shelf = shelf_, incoming,
                             main = main_, bytes = std::move(picture->data), ticket = std::move(ticket)] {
    auto item = shelf.intake->putImage(bytes, incoming.from, phoneKind);
    auto self = weak.lock();
    if (!item) {
      if (self) {
        self->uploadLine_.write("shelf: picture from phone not readable");
      } else {
        Log::info("shelf: picture from phone not readable");
      }
      auto peer = weakPeer.lock();
      if (self && peer) self->back(peer, [](ShelfService& self, const auto& peer) { self.answerWithList(peer); });
      return;
    }
    std::optional<std::filesystem::path> saved;
    if (incoming.save) saved = shelf.saving->saveImage(item->id);
    if (!self) return;
    if (auto arrival = self->callbacks().arrival) main->post([arrival, item = *item, saved] { arrival(item, saved); });
  });
}

int64_t ShelfService::bytesExpected() const {
  int64_t expected = 0;
  for (const auto& [key, transfers] : transfers_)
    if (transfers.incoming) expected += transfers.incoming->bytes - transfers.incoming->received;
  return expected;
}

void ShelfService::putFile(const ClientMessage::ShelfPutFile& put, const std::shared_ptr<Peer>& peer) {
  auto& transfers = transfers_[peer.get()];
  if (transfers.incoming) {
    transfers.incoming->discard();
    transfers.incoming.reset();
  }
  // Every finished upload waits for the one file queue: a connection that
  // sends tiny files faster than they are stored would hold up everyone's.
  if (const auto waiting = transfers.storing->taken(); waiting >= maxUploadsWaiting) {
    uploadLine_.write("shelf: file refused, " + std::to_string(waiting) + " uploads still being stored");
    return answerWithList(peer);
  }
  // Nothing of a file the shelf could not list at the next start is taken in.
  if (!shelf_.ledger->keepsNewItems()) {
    uploadLine_.write("shelf: file refused, the index cannot be read");
    return answerWithList(peer);
  }
  // Files still arriving on any connection count as written already, so
  // two uploads accepted together cannot fill the volume past the margin.
  if (const auto free = setup_.freeBytes(); free && *free - bytesExpected() < put.bytes + freeMargin) {
    uploadLine_.write("shelf: file refused, " + kilobytes(put.bytes) + " and " + kilobytes(*free) + " free");
    return answerWithList(peer);
  }
  auto file = std::make_shared<FileIncoming>();
  if (auto url = shelf_.intake->makeIncomingFile()) {
    file->url = *url;
    file->fd = ::open(url->c_str(), O_WRONLY | O_CLOEXEC);
    if (file->fd < 0) file->discard();
  }
  if (file->fd < 0) {
    uploadLine_.write("shelf: file refused, no file to write to");
    return answerWithList(peer);
  }
  file->transfer = put.transfer;
  file->from = put.from;
  file->name = put.name;
  file->bytes = put.bytes;
  file->save = put.save;
  file->lastHeard = setup_.server->clock()->uptime();
  watchIdle(file, peer, uploadIdleSeconds);
  transfers.incoming = std::move(file);
  uploadLine_.write("shelf: file coming, " + kilobytes(put.bytes));
}

void ShelfService::watchIdle(const std::shared_ptr<FileIncoming>& file, const std::shared_ptr<Peer>& peer,
                             double after) {
  // One timer per upload, not one per piece: it looks again for the rest
  // of the time when a piece came meanwhile.
  std::weak_ptr<FileIncoming> weakFile = file;
  file->idle = queue_->postAfter(after, [weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer), weakFile] {
    auto self = weak.lock();
    auto peer = weakPeer.lock();
    auto file = weakFile.lock();
    if (!self || !peer || !file) return;
    auto found = self->transfers_.find(peer.get());
    if (found == self->transfers_.end() || found->second.incoming != file) return;
    const double quiet = self->setup_.server->clock()->uptime() - file->lastHeard;
    if (quiet < uploadIdleSeconds) return self->watchIdle(file, peer, uploadIdleSeconds - quiet);
    // A sender that stopped mid-file is not waited for again: the
    // connection goes with its upload, and the device connects anew.
    self->failFile(file, peer, "no piece for " + std::to_string(int(uploadIdleSeconds)) + " s; connection closed");
    peer->close();
  });
}

void ShelfService::filePiece(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data) {
  if (!shelf_.ledger) return;
  auto found = transfers_.find(peer.get());
  if (found == transfers_.end() || !found->second.incoming) return;
  auto file = found->second.incoming;
  auto piece = tavrin::FileChunk::decode(data);
  if (!piece || piece->transfer != file->transfer) return;
  const int64_t size = int64_t(piece->payload.size());
  if (piece->index != file->next || (file->count && *file->count != piece->count) ||
      int64_t(piece->count) * int64_t(tavrin::FileChunk::payloadBytes) < file->bytes ||
      file->received + size > file->bytes)
    return failFile(file, peer, "pieces out of order or too long");
  for (size_t written = 0; written < piece->payload.size();) {
    const ssize_t done = ::write(file->fd, piece->payload.data() + written, piece->payload.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return failFile(file, peer, "could not write: " + errorText(done < 0 ? errno : ENOSPC));
    written += size_t(done);
  }
  file->count = piece->count;
  ++file->next;
  file->received += size;
  file->lastHeard = setup_.server->clock()->uptime();
  if (file->next != *file->count) return;
  found->second.incoming.reset();
  file->close();
  if (file->received != file->bytes) return failFile(file, peer, "size does not match");
  // Room was made sure of when the file was announced.
  auto ticket = found->second.storing->take(1);
  setup_.fileQueue->post(
      [weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer), shelf = shelf_, main = main_, file, ticket] {
        auto item = shelf.intake->putFile(file->url, file->name, file->from, phoneKind, true);
        auto self = weak.lock();
        if (!item) {
          if (self) {
            self->uploadLine_.write("shelf: file from phone not kept");
          } else {
            Log::info("shelf: file from phone not kept");
          }
          // Up to 1 GiB would otherwise lie in the shelf folder until the next start.
          std::error_code ignored;
          std::filesystem::remove(file->url, ignored);
          auto peer = weakPeer.lock();
          if (self && peer) self->back(peer, [](ShelfService& self, const auto& peer) { self.answerWithList(peer); });
          return;
        }
        std::optional<std::filesystem::path> saved;
        if (file->save) saved = shelf.saving->saveToDownloads(item->id);
        if (!self) return;
        if (auto arrival = self->callbacks().arrival)
          main->post([arrival, item = *item, saved] { arrival(item, saved); });
      });
}

void ShelfService::failFile(const std::shared_ptr<FileIncoming>& file, const std::shared_ptr<Peer>& peer,
                            const std::string& reason) {
  uploadLine_.write("shelf: file stopped, " + reason);
  file->discard();
  if (auto found = transfers_.find(peer.get()); found != transfers_.end() && found->second.incoming == file)
    found->second.incoming.reset();
  if (shelf_.ledger) answerWithList(peer);
}

// --- Outgoing pictures and files ---

void ShelfService::pump(const std::shared_ptr<Peer>& peer) {
  auto found = transfers_.find(peer.get());
  if (found == transfers_.end()) return;
  auto& transfers = found->second;
  while (!peer->closed() && transfers.fetches() > 0) {
    if (peer->queued().size() + (peer->draining() ? 1 : 0) >= maxFramesAhead) return;
    if (transfers.sendingPicture) {
      pumpPicture(transfers, peer);
    } else if (!transfers.picturesWaiting.empty()) {
      startPicture(transfers, peer);
    } else if (transfers.sendingFile) {
      pumpFile(transfers, peer);
    } else {
      startFile(transfers, peer);
    }
  }
}

void ShelfService::startPicture(Transfers& transfers, const std::shared_ptr<Peer>& peer) {
  const auto id = std::move(transfers.picturesWaiting.front());
  transfers.picturesWaiting.pop_front();
  auto picture = shelf_.ledger->image(id);
  const uint32_t transfer = picture ? setup_.server->nextTransfer() : 0;
  auto pieces =
      picture ? tavrin::ClipImage::chunks(picture->data, picture->format, transfer) : std::vector<tavrin::ClipChunk>{};
  if (pieces.empty()) return peer->send(ServerMessage::ShelfMissing{id});
  fetchLine_.write("shelf: picture fetched, " + kilobytes(int64_t(picture->data.size())) + " in " +
                   std::to_string(pieces.size()) + " pieces");
  transfers.sendingPicture = PictureOutgoing{id, transfer, std::move(pieces), 0, false};
}

void ShelfService::pumpPicture(Transfers& transfers, const std::shared_ptr<Peer>& peer) {
  auto& picture = *transfers.sendingPicture;
  if (!picture.started) {
    picture.started = true;
    if (auto text = ServerMessage(ServerMessage::ShelfImage{picture.id, picture.transfer}).encode()) {
      peer->enqueueText(*text);
    } else {
      transfers.sendingPicture.reset();
    }
    return;
  }
  auto bytes = picture.pieces[picture.next].encoded();
  // Each piece's memory goes as soon as its frame is made.
  tavrin::Bytes().swap(picture.pieces[picture.next].payload);
  if (++picture.next >= picture.pieces.size()) transfers.sendingPicture.reset();
  peer->enqueue(std::move(bytes), Peer::Opcode::binary);
}

void ShelfService::startFile(Transfers& transfers, const std::shared_ptr<Peer>& peer) {
  const auto id = std::move(transfers.filesWaiting.front());
  transfers.filesWaiting.pop_front();
  const auto item = shelf_.ledger->item(id);
  const auto path = item ? shelf_.ledger->file(id) : std::nullopt;
  // Only a file: anything else in its place (a FIFO) is neither waited on
  // nor sent.
  const int fd = path ? tavrin::BoundedRead::openNonBlocking(*path) : -1;
  struct stat info {};
  const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const off_t size = regular ? ::lseek(fd, 0, SEEK_END) : -1;
  if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    if (fd >= 0) ::close(fd);
    return peer->send(ServerMessage::ShelfMissing{id});
  }
  auto file = std::make_shared<FileOutgoing>();
  file->id = id;
  file->name = item->name.value_or("file");
  file->transfer = setup_.server->nextTransfer();
  file->bytes = size;
  file->count = tavrin::FileChunk::countFor(size);
  file->fd = fd;
  fetchLine_.write("shelf: file fetched, " + kilobytes(size) + " in " + std::to_string(file->count) + " pieces");
  transfers.sendingFile = std::move(file);
}

void ShelfService::pumpFile(Transfers& transfers, const std::shared_ptr<Peer>& peer) {
  // Held here: a send that passes the connection's bound closes it, and its
  // transfers go with it.
  const auto held = transfers.sendingFile;
  auto& file = *held;
  if (!file.started) {
    file.started = true;
    auto text = ServerMessage(ServerMessage::ShelfFile{file.id, file.transfer, file.bytes, file.name}).encode();
    if (!text) return finishFile(transfers);
    peer->enqueueText(*text);
    return;
  }
  if (file.next >= file.count) {
    fetchLine_.write("shelf: file sent, " + std::to_string(file.count) + " pieces");
    return finishFile(transfers);
  }
  // Never more than the size measured at the start, so the pieces agree
  // with the announcement even when the file grows meanwhile.
  const int64_t offset = int64_t(file.next) * int64_t(tavrin::FileChunk::payloadBytes);
  const size_t want = size_t(std::clamp<int64_t>(file.bytes - offset, 0, tavrin::FileChunk::payloadBytes));
  tavrin::FileChunk piece{file.transfer, file.next, file.count, tavrin::Bytes(want)};
  size_t got = 0;
  while (got < want) {
    const ssize_t done = ::read(file.fd, piece.payload.data() + got, want - got);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      fetchLine_.write("shelf: file stopped, could not read: " + errorText(errno));
      return finishFile(transfers);
    }
    if (done == 0) break;
    got += size_t(done);
  }
  piece.payload.resize(got);
  ++file.next;
  peer->enqueue(piece.encoded(), Peer::Opcode::binary, file.transfer);
}

void ShelfService::finishFile(Transfers& transfers) {
  if (transfers.sendingFile && transfers.sendingFile->fd >= 0) ::close(transfers.sendingFile->fd);
  transfers.sendingFile.reset();
}

void ShelfService::cancel(uint32_t transfer, const std::shared_ptr<Peer>& peer) {
  auto found = transfers_.find(peer.get());
  if (found == transfers_.end()) return;
  auto& transfers = found->second;
  if (transfers.incoming && transfers.incoming->transfer == transfer) {
    uploadLine_.write("shelf: file from phone cancelled");
    transfers.incoming->discard();
    transfers.incoming.reset();
  }
  if (const auto& file = transfers.sendingFile; file && file->transfer == transfer) {
    fetchLine_.write("shelf: file to phone cancelled after " + std::to_string(file->next) + " of " +
                     std::to_string(file->count) + " pieces");
    finishFile(transfers);
  }
  peer->dropQueued(transfer);
  pump(peer);
}

void ShelfService::closed(const std::shared_ptr<Peer>& peer) {
  auto found = transfers_.find(peer.get());
  if (found == transfers_.end()) return;
  auto& transfers = found->second;
  if (transfers.incoming) transfers.incoming->discard();
  finishFile(transfers);
  transfers_.erase(found);
}

}  // namespace qel
