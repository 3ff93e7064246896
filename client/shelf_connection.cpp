#include "client/shelf_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "client/stream_endpoint.h"
#include "core/clip_image.h"

namespace tavrin::client {

using platform::WebSocketCloseCode;
using platform::WebSocketOpcode;

namespace {

// A transfer number to start from: 1 to 2,147,483,647 from the secure source.
// Should the source fail, the numbers start at 1: they name transfers on one
// connection and guard nothing.
uint32_t firstTransfer() {
  const auto bytes = secureRandomBytes(4);
  if (!bytes || bytes->size() != 4) return 1;
  const uint32_t raw = static_cast<uint32_t>((*bytes)[0]) | static_cast<uint32_t>((*bytes)[1]) << 8 |
                       static_cast<uint32_t>((*bytes)[2]) << 16 | static_cast<uint32_t>((*bytes)[3]) << 24;
  return raw % 2147483647u + 1;
}

// Reads up to `size` bytes, fewer only at the end of the file; nothing on an error.
std::optional<size_t> readFully(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool writeFully(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

// MARK: - Files

ShelfConnection::File& ShelfConnection::File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ShelfConnection::File::~File() { close(); }

void ShelfConnection::File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// MARK: - Life

std::shared_ptr<ShelfConnection> ShelfConnection::make(Services services, ConnectionTarget target, Options options) {
  return std::shared_ptr<ShelfConnection>(
      new ShelfConnection(std::move(services), std::move(target), std::move(options)));
}

std::shared_ptr<ShelfConnection> ShelfConnection::make(Services services, ConnectionTarget target) {
  return make(std::move(services), std::move(target), Options{});
}

ShelfConnection::ShelfConnection(Services services, ConnectionTarget target, Options options)
    : main_(std::move(services.main)),
      clock_(std::move(services.clock)),
      dialer_(std::move(services.dialer)),
      target_(std::move(target)),
      options_(std::move(options)),
      nextTransfer_(firstTransfer()) {}

ShelfConnection::~ShelfConnection() {
  retryWork_.cancel();
  if (task_) task_->close(WebSocketCloseCode::normal);
}

void ShelfConnection::start() {
  if (wanted_) return;
  wanted_ = true;
  attempts_ = 0;
  open();
}

void ShelfConnection::stop() {
  wanted_ = false;
  retryWork_.cancel();
  retryWork_ = {};
  close();
  failWaiting();
}

void ShelfConnection::setState(State state) {
  if (state == state_) return;
  state_ = state;
  if (auto callback = onState) callback(state);
}

void ShelfConnection::open() {
  const auto endpoint = StreamEndpoint::make(target_.host, target_.port);
  if (!target_.webSocketURL() || !endpoint) return;

  ++generation_;
  queue_.clear();
  sending_ = false;
  if (state_ != State::unreachable) setState(State::connecting);

  if (task_) task_->close(WebSocketCloseCode::normal);
  platform::WebSocketClientOptions socketOptions;
  socketOptions.maxMessageBytes = maxMessageBytes;
  task_ = dialer_->connect(endpoint->host, endpoint->port, endpoint->path, socketOptions);

  // Events of this opening carry its generation; once it moved on they do nothing.
  std::weak_ptr<ShelfConnection> weak = weak_from_this();
  const int64_t generation = generation_;
  auto current = [weak, generation]() -> std::shared_ptr<ShelfConnection> {
    auto self = weak.lock();
    return self && self->generation_ == generation ? self : nullptr;
  };
  platform::WebSocketEvents events;
  events.onMessage = [current](std::vector<uint8_t> data, WebSocketOpcode opcode) {
    if (auto self = current()) self->received(std::move(data), opcode);
  };
  events.onCloseFrame = [current](uint16_t) {
    if (auto self = current()) self->lost();
  };
  events.onFailed = [current](const std::string&) {
    if (auto self = current()) self->lost();
  };
  task_->start(main_, std::move(events));

  send(ClientMessage::ShelfHello{target_.token});
  if (options_.notice) {
    if (auto notice = options_.notice()) send(*notice);
  }

  main_->postAfter(options_.answerWithin, [current] {
    auto self = current();
    if (self && (self->state_ == State::connecting || self->state_ == State::unreachable)) self->lost();
  });
}

void ShelfConnection::close() {
  ++generation_;
  if (task_) task_->close(WebSocketCloseCode::normal);
  task_.reset();
  queue_.clear();
  sending_ = false;
  incoming_.clear();
}

void ShelfConnection::lost() {
  close();
  failWaiting();
  if (!wanted_ || state_ == State::refused) return;
  setState(State::unreachable);
  ++attempts_;
  const double delay =
      std::min(2.0 * std::pow(2.0, static_cast<double>(std::min<int64_t>(attempts_, 4))), maxRetryDelay);
  retryWork_.cancel();
  retryWork_ = main_->postAfter(delay, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && self->wanted_) self->open();
  });
}

void ShelfConnection::failWaiting() {
  std::vector<std::string> receiving;
  for (const auto& [id, entry] : incomingFiles_) receiving.push_back(id);
  for (const auto& id : receiving) finishFile(id, false);

  std::vector<uint32_t> sending;
  for (const auto& [transfer, entry] : outgoing_) sending.push_back(transfer);
  for (uint32_t transfer : sending) endOutgoing(transfer, false, false);

  fetchProgress_.clear();
  lastPiece_.clear();
  auto fetches = std::move(fetches_);
  fetches_.clear();
  for (auto& [id, completions] : fetches) {
    for (auto& completion : completions) {
      if (completion) completion(std::nullopt);
    }
  }
  auto thumbs = std::move(thumbs_);
  thumbs_.clear();
  for (auto& [id, wait] : thumbs) {
    for (auto& completion : wait.completions) {
      if (completion) completion(std::nullopt);
    }
  }
}

// MARK: - Receiving

void ShelfConnection::received(std::vector<uint8_t> data, WebSocketOpcode opcode) {
  if (opcode == WebSocketOpcode::text) {
    const auto message =
        ServerMessage::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (message) handle(*message);
    return;
  }
  if (!data.empty() && data[0] == FileChunk::tag) {
    if (auto piece = FileChunk::decode(data)) filePiece(std::move(*piece));
    return;
  }
  if (auto piece = ClipChunk::decode(data)) imagePiece(std::move(*piece));
}

void ShelfConnection::handle(const ServerMessage& message) {
  if (const auto* shelf = message.as<ServerMessage::Shelf>()) {
    attempts_ = 0;
    name_ = shelf->name;
    // A list longer than any shelf keeps would only be held for nothing.
    listed_ = shelf->items.size();
    items_ = ShelfItem::keptOf(shelf->items);
    if (shelf->link) link_ = shelf->link;
    setState(State::live);
    if (auto callback = onShelf) callback(shelf->name, items_);
  } else if (const auto* text = message.as<ServerMessage::ShelfText>()) {
    finish(text->id, ShelfContent::text(text->text));
  } else if (const auto* image = message.as<ServerMessage::ShelfImage>()) {
    imageAnnounced(*image);
  } else if (const auto* missing = message.as<ServerMessage::ShelfMissing>()) {
    const std::string id = missing->id;
    finish(id, std::nullopt);
    finishThumb(id, std::nullopt);
    finishFile(id, false);
  } else if (const auto* thumb = message.as<ServerMessage::ShelfThumb>()) {
    finishThumb(thumb->id, base64::decode(thumb->jpeg));
  } else if (const auto* file = message.as<ServerMessage::ShelfFile>()) {
    startFile(*file);
  } else if (const auto* pass = message.as<ServerMessage::ShelfPeerPass>()) {
    if (auto callback = onPeerPass) callback(pass->id, pass->pass);
  } else if (const auto* peers = message.as<ServerMessage::ShelfPeers>()) {
    peers_ = peers->peers;
    if (auto callback = onPeers) callback(peers->peers);
  } else if (const auto* woke = message.as<ServerMessage::ShelfWoke>()) {
    if (auto callback = onWoke) callback(woke->mac, woke->reason);
  } else if (const auto* armed = message.as<ServerMessage::ShelfArmed>()) {
    if (auto callback = onArmed) callback(armed->armed);
  } else if (message.as<ServerMessage::AuthFailed>()) {
    setState(State::refused);
    wanted_ = false;
    retryWork_.cancel();
    close();
  }
}

// MARK: - Sending

void ShelfConnection::send(const ClientMessage& message, std::function<void()> sent) {
  const auto text = message.encode();
  if (!text) return;
  enqueue(WebSocketOpcode::text, Bytes(text->begin(), text->end()), std::move(sent));
}

void ShelfConnection::enqueue(WebSocketOpcode opcode, Bytes data, std::function<void()> sent) {
  if (!task_) return;
  queue_.push_back(Waiting{opcode, std::move(data), std::move(sent)});
  pump();
}

void ShelfConnection::pump() {
  if (sending_ || !task_ || queue_.empty()) return;
  sending_ = true;
  Waiting next = std::move(queue_.front());
  queue_.pop_front();
  std::weak_ptr<ShelfConnection> weak = weak_from_this();
  const int64_t generation = generation_;
  task_->send(std::move(next.data), next.opcode, [weak, generation, sent = std::move(next.sent)](bool ok) {
    auto self = weak.lock();
    if (!self || self->generation_ != generation) return;
    self->sending_ = false;
    if (!ok) return self->lost();
    if (sent) sent();
    self->pump();
  });
}

uint32_t ShelfConnection::takeTransfer() { return ++nextTransfer_; }

// MARK: - Plain requests

void ShelfConnection::putText(const std::string& text, const std::string& from) {
  send(ClientMessage::ShelfPutText{text, from});
}
void ShelfConnection::copyHere(const std::string& id) { send(ClientMessage::ShelfCopy{id}); }
void ShelfConnection::saveHere(const std::string& id) { send(ClientMessage::ShelfSave{id}); }
void ShelfConnection::remove(const std::string& id) { send(ClientMessage::ShelfRemove{id}); }
void ShelfConnection::pin(const std::string& id, bool pinned) { send(ClientMessage::ShelfPin{id, pinned}); }
void ShelfConnection::askPeer(const std::string& id, const std::string& name) {
  send(ClientMessage::ShelfPeerAsk{id, name});
}
void ShelfConnection::addPeer(const std::string& id, const std::string& name, const std::string& host, uint16_t port,
                              const std::string& pass) {
  send(ClientMessage::ShelfPeerAdd{id, name, host, port, pass});
}
void ShelfConnection::removePeer(const std::string& id) { send(ClientMessage::ShelfPeerRemove{id}); }
void ShelfConnection::wake(const std::string& mac) { send(ClientMessage::ShelfWake{mac}); }
void ShelfConnection::armWake() { send(ClientMessage::ShelfArmWake{}); }
void ShelfConnection::sendNotice(const ClientMessage& message, std::function<void()> sent) {
  send(message, std::move(sent));
}

// MARK: - Contents and thumbnails

void ShelfConnection::fetch(const std::string& id, Progress progress, ContentDone completion) {
  if (!live()) {
    if (completion) completion(std::nullopt);
    return;
  }
  if (progress) fetchProgress_[id] = std::move(progress);
  auto& waiting = fetches_[id];
  const bool first = waiting.empty();
  waiting.push_back(std::move(completion));
  if (first) send(ClientMessage::ShelfFetch{id});
  lastPiece_[id] = uptime();
  giveUpUnlessMoving(id);
}

void ShelfConnection::giveUpUnlessMoving(const std::string& id) {
  main_->postAfter(progressCheckEvery, [weak = weak_from_this(), id] {
    auto self = weak.lock();
    if (!self || !self->fetches_.contains(id)) return;
    const auto last = self->lastPiece_.find(id);
    if (last == self->lastPiece_.end() || self->uptime() - last->second > noProgressLimit) {
      self->finish(id, std::nullopt);
    } else {
      self->giveUpUnlessMoving(id);
    }
  });
}

void ShelfConnection::finish(const std::string& id, std::optional<ShelfContent> content) {
  fetchProgress_.erase(id);
  lastPiece_.erase(id);
  endAssemblies(id);
  const auto found = fetches_.find(id);
  if (found == fetches_.end()) return;
  auto completions = std::move(found->second);
  fetches_.erase(found);
  for (auto& completion : completions) {
    if (completion) completion(content);
  }
}

void ShelfConnection::endAssemblies(const std::string& id) {
  std::erase_if(incoming_, [&](const auto& entry) { return entry.second.id == id; });
}

void ShelfConnection::imageAnnounced(const ServerMessage::ShelfImage& message) {
  // Only a fetch that waits gets an assembly, and only a few at once: an
  // announcement nobody asked for must not make this host hold a picture.
  if (!fetches_.contains(message.id)) return;
  incoming_.erase(message.transfer);
  endAssemblies(message.id);
  if (incoming_.size() >= maxAssemblies) return;
  incoming_[message.transfer] = Assembly{message.id, ClipAssembler(), 0};
}

void ShelfConnection::imagePiece(ClipChunk piece) {
  auto found = incoming_.find(piece.transfer);
  if (found == incoming_.end()) return;
  const uint32_t transfer = piece.transfer;
  const std::string id = found->second.id;
  found->second.got += 1;
  lastPiece_[id] = uptime();
  const auto progress = fetchProgress_.find(id);
  if (progress != fetchProgress_.end() && progress->second) {
    auto callback = progress->second;
    callback(found->second.got * static_cast<int64_t>(ClipChunk::payloadBytes),
             static_cast<int64_t>(piece.count) * static_cast<int64_t>(ClipChunk::payloadBytes));
    found = incoming_.find(transfer);
    if (found == incoming_.end()) return;
  }
  auto picture = found->second.assembler.add(std::move(piece));
  if (!picture) return;
  incoming_.erase(found);
  finish(id, ShelfContent::image(std::move(picture->data), picture->format));
}

void ShelfConnection::thumb(const std::string& id, ThumbDone completion) {
  if (!live()) {
    if (completion) completion(std::nullopt);
    return;
  }
  auto& wait = thumbs_[id];
  const bool first = wait.completions.empty();
  if (first) wait.round = ++thumbRounds_;
  wait.completions.push_back(std::move(completion));
  if (first) send(ClientMessage::ShelfThumb{id});
  main_->postAfter(thumbLimit, [weak = weak_from_this(), id, round = wait.round] {
    auto self = weak.lock();
    if (!self) return;
    const auto found = self->thumbs_.find(id);
    if (found != self->thumbs_.end() && found->second.round == round) self->finishThumb(id, std::nullopt);
  });
}

void ShelfConnection::finishThumb(const std::string& id, std::optional<Bytes> jpeg) {
  const auto found = thumbs_.find(id);
  if (found == thumbs_.end()) return;
  auto completions = std::move(found->second.completions);
  thumbs_.erase(found);
  for (auto& completion : completions) {
    if (completion) completion(jpeg);
  }
}

// MARK: - Receiving files

void ShelfConnection::fetchFile(const std::string& id, const std::filesystem::path& to, Progress progress,
                                FileDone completion) {
  if (!live() || incomingFiles_.contains(id)) {
    if (completion) completion(false);
    return;
  }
  Incoming entry;
  entry.id = id;
  entry.path = to;
  entry.progress = std::move(progress);
  entry.completion = std::move(completion);
  entry.lastPiece = uptime();
  incomingFiles_.emplace(id, std::move(entry));
  send(ClientMessage::ShelfFetch{id});
  giveUpFileUnlessMoving(id);
}

void ShelfConnection::giveUpFileUnlessMoving(const std::string& id) {
  main_->postAfter(progressCheckEvery, [weak = weak_from_this(), id] {
    auto self = weak.lock();
    if (!self) return;
    const auto found = self->incomingFiles_.find(id);
    if (found == self->incomingFiles_.end()) return;
    if (self->uptime() - found->second.lastPiece > noProgressLimit) {
      self->cancelFetch(id);
    } else {
      self->giveUpFileUnlessMoving(id);
    }
  });
}

void ShelfConnection::startFile(const ServerMessage::ShelfFile& message) {
  const auto found = incomingFiles_.find(message.id);
  if (found == incomingFiles_.end()) return;
  Incoming& entry = found->second;
  entry.transfer = message.transfer;
  // The other host may not make this one write more than a shelf file can be.
  if (message.bytes < 0 || message.bytes > maxFileBytes) return cancelFetch(message.id);

  entry.file.close();
  removeQuietly(entry.path);
  const int fd = ::open(entry.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return finishFile(message.id, false);
  entry.file = File(fd);
  entry.next = 0;
  entry.got = 0;
  entry.total = message.bytes;
  entry.lastPiece = uptime();
  if (message.bytes == 0) finishFile(message.id, true);
}

void ShelfConnection::filePiece(FileChunk piece) {
  auto found = std::find_if(incomingFiles_.begin(), incomingFiles_.end(), [&](const auto& entry) {
    return entry.second.file.isOpen() && entry.second.transfer == piece.transfer;
  });
  if (found == incomingFiles_.end()) return;
  const std::string id = found->first;
  Incoming& entry = found->second;
  // Pieces come in order, and never beyond what was announced.
  if (piece.index != entry.next || static_cast<int64_t>(piece.payload.size()) > entry.total - entry.got) {
    return cancelFetch(id);
  }
  if (!writeFully(entry.file.fd(), piece.payload.data(), piece.payload.size())) return cancelFetch(id);
  entry.next = piece.index + 1;
  entry.got += static_cast<int64_t>(piece.payload.size());
  entry.lastPiece = uptime();
  if (entry.progress) {
    auto callback = entry.progress;
    callback(entry.got, entry.total);
    found = incomingFiles_.find(id);
    if (found == incomingFiles_.end() || found->second.transfer != piece.transfer) return;
  }
  if (found->second.next == piece.count) finishFile(id, found->second.got == found->second.total);
}

void ShelfConnection::finishFile(const std::string& id, bool ok) {
  const auto found = incomingFiles_.find(id);
  if (found == incomingFiles_.end()) return;
  Incoming entry = std::move(found->second);
  incomingFiles_.erase(found);
  // Only a file this connection created is deleted: before the other host
  // announced it, whatever lies at the path was never touched.
  const bool created = entry.file.isOpen();
  entry.file.close();
  if (!ok && created) removeQuietly(entry.path);
  if (entry.completion) entry.completion(ok);
}

void ShelfConnection::cancelFetch(const std::string& id) {
  const auto found = incomingFiles_.find(id);
  if (found == incomingFiles_.end()) return;
  if (found->second.transfer) send(ClientMessage::ShelfCancel{*found->second.transfer});
  finishFile(id, false);
}

// MARK: - Sending pictures and files

void ShelfConnection::putImage(const Bytes& bytes, ClipImageFormat format, const std::string& from, bool save,
                               Progress progress) {
  const uint32_t transfer = takeTransfer();
  send(ClientMessage::ShelfPutImage{transfer, from, save ? std::optional<bool>(true) : std::nullopt});
  auto pieces = ClipImage::chunks(bytes, format, transfer);
  const auto total = static_cast<int64_t>(bytes.size());
  auto accepted = std::make_shared<int64_t>(0);
  for (auto& piece : pieces) {
    const auto size = static_cast<int64_t>(piece.payload.size());
    enqueue(WebSocketOpcode::binary, piece.encoded(), [accepted, size, total, progress] {
      *accepted += size;
      if (progress) progress(*accepted, total);
    });
  }
}

std::optional<uint32_t> ShelfConnection::putFile(const std::filesystem::path& file, const std::string& name,
                                                 const std::string& from, bool save, Progress progress, FileDone done) {
  auto refuse = [&]() -> std::optional<uint32_t> {
    if (done) done(false);
    return std::nullopt;
  };
  if (!live()) return refuse();
  File handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!handle.isOpen()) return refuse();
  struct stat info {};
  if (::fstat(handle.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse();
  const off_t size = ::lseek(handle.fd(), 0, SEEK_END);
  if (size < 0 || size > maxFileBytes) return refuse();
  ::lseek(handle.fd(), 0, SEEK_SET);

  const uint32_t transfer = takeTransfer();
  send(ClientMessage::ShelfPutFile{transfer, from, name, static_cast<int64_t>(size), save});
  Outgoing entry;
  entry.file = std::move(handle);
  entry.count = FileChunk::countFor(size);
  entry.total = size;
  entry.progress = std::move(progress);
  entry.done = std::move(done);
  outgoing_.emplace(transfer, std::move(entry));
  for (uint32_t i = 0; i < piecesWaiting; ++i) sendNextPiece(transfer);
  return transfer;
}

void ShelfConnection::sendNextPiece(uint32_t transfer) {
  const auto found = outgoing_.find(transfer);
  if (found == outgoing_.end()) return;
  Outgoing& entry = found->second;
  if (entry.next < entry.count) {
    // Never more than the size announced, even when the file grew since.
    const auto wanted = static_cast<size_t>(std::min<int64_t>(FileChunk::payloadBytes, entry.total - entry.read));
    FileChunk piece{transfer, entry.next, entry.count, Bytes(wanted)};
    const auto got = readFully(entry.file.fd(), piece.payload.data(), wanted);
    // A file that cannot be read to its announced size is not reported as sent.
    if (!got || *got != wanted) return endOutgoing(transfer, false, true);
    entry.next += 1;
    entry.inFlight += 1;
    entry.read += static_cast<int64_t>(wanted);
    const auto size = static_cast<int64_t>(wanted);
    enqueue(WebSocketOpcode::binary, piece.encoded(), [weak = weak_from_this(), transfer, size] {
      auto self = weak.lock();
      if (!self) return;
      auto found = self->outgoing_.find(transfer);
      if (found == self->outgoing_.end()) return;
      found->second.inFlight -= 1;
      found->second.sent += size;
      if (auto callback = found->second.progress) callback(found->second.sent, found->second.total);
      self->sendNextPiece(transfer);
    });
    return;
  }
  if (entry.inFlight == 0) endOutgoing(transfer, true, false);
}

void ShelfConnection::endOutgoing(uint32_t transfer, bool ok, bool tellOtherSide) {
  const auto found = outgoing_.find(transfer);
  if (found == outgoing_.end()) return;
  Outgoing entry = std::move(found->second);
  outgoing_.erase(found);
  entry.file.close();
  if (tellOtherSide) send(ClientMessage::ShelfCancel{transfer});
  if (entry.done) entry.done(ok);
}

void ShelfConnection::cancel(uint32_t transfer) { endOutgoing(transfer, false, true); }

}  // namespace tavrin::client
