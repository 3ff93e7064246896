#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/shelf_content.h"
#include "core/client_message.h"
#include "core/clip_assembler.h"
#include "core/clip_chunk.h"
#include "core/clock.h"
#include "core/connection_target.h"
#include "core/file_chunk.h"
#include "core/queue.h"
#include "core/server_message.h"
#include "core/shelf_item.h"
#include "core/shelf_peer.h"
#include "core/text.h"
#include "platform/web_socket_client.h"

namespace tavrin::client {

// The client of another host's shelf service: one WebSocket connection that
// greets with the target's token, keeps the other host's shelf list, sends
// shelf requests, fetches contents, thumbnails and files, and sends pictures
// and files. It keeps itself connected while it is wanted, with its own
// back-off, and reports its state through onState.
//
// Everything runs on the main queue handed in: call it there; every callback
// and completion runs there too. Delayed work and connection events hold the
// connection weakly and carry the generation they started with, so late ones
// do nothing. Destroying a connection drops its socket without answering what
// waits: owners call stop() first.
class ShelfConnection : public std::enable_shared_from_this<ShelfConnection> {
 public:
  enum class State { connecting, live, unreachable, refused };

  struct Services {
    tavrin::QueuePtr main;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::WebSocketDialer> dialer;
  };

  struct Options {
    // A connection that is not live this long after an opening counts as lost.
    double answerWithin = 10;
    // Called at every opening; its message, when there is one, goes out right
    // after the greeting.
    std::function<std::optional<ClientMessage>()> notice;
  };

  // The largest message taken from the other host.
  static constexpr size_t maxMessageBytes = 33554432;
  // Losses wait min(2 x 2^min(attempts, 4), 30) seconds before the next opening.
  static constexpr double maxRetryDelay = 30;
  // A fetch is checked this often and given up after this long without a sign of progress.
  static constexpr double progressCheckEvery = 5;
  static constexpr double noProgressLimit = 30;
  // A thumbnail not answered within this long is answered with nothing.
  static constexpr double thumbLimit = 15;
  // Pieces of one outgoing file read ahead and waiting to be sent.
  static constexpr uint32_t piecesWaiting = 4;
  // Pictures being put together at once, each for a fetch that waits for it.
  static constexpr size_t maxAssemblies = 4;
  // Files larger than this are neither sent nor taken.
  static constexpr int64_t maxFileBytes = ShelfItem::maxFileBytes;

  using Progress = std::function<void(int64_t done, int64_t total)>;
  using ContentDone = std::function<void(std::optional<ShelfContent>)>;
  using ThumbDone = std::function<void(std::optional<Bytes>)>;
  using FileDone = std::function<void(bool ok)>;

  // Does not connect. The first transfer number is drawn from the secure
  // random source, 1 to 2,147,483,647.
  static std::shared_ptr<ShelfConnection> make(Services services, ConnectionTarget target, Options options);
  static std::shared_ptr<ShelfConnection> make(Services services, ConnectionTarget target);
  ~ShelfConnection();
  ShelfConnection(const ShelfConnection&) = delete;
  ShelfConnection& operator=(const ShelfConnection&) = delete;

  // Callbacks.
  // A shelf list arrived (the connection is live).
  std::function<void(const std::string& name, const std::vector<ShelfItem>& items)> onShelf;
  // A peer list arrived.
  std::function<void(const std::vector<ShelfPeer>& peers)> onPeers;
  // The answer to askPeer: the pass, or nothing when the other host declined.
  std::function<void(const std::string& id, const std::optional<std::string>& pass)> onPeerPass;
  // The answer to wake: the address as sent back, and a refusal word when no packet went out.
  std::function<void(const std::string& mac, const std::optional<std::string>& reason)> onWoke;
  // The answer to armWake.
  std::function<void(bool armed)> onArmed;
  // The state changed (never called for the same value twice in a row).
  std::function<void(State)> onState;

  // Readable state.
  const ConnectionTarget& target() const { return target_; }
  State state() const { return state_; }
  // The other host's name and items from its latest shelf list.
  const std::optional<std::string>& name() const { return name_; }
  const std::vector<ShelfItem>& items() const { return items_; }
  // How many items the latest shelf list named, before it was cut to what a
  // shelf keeps (what decoding it took grew with this number).
  size_t listed() const { return listed_; }
  // The other host's link identity, from the latest shelf list that carried one.
  const std::optional<std::string>& link() const { return link_; }
  // The latest peer list.
  const std::vector<ShelfPeer>& peers() const { return peers_; }
  // Between start() and stop() or a refusal.
  bool wanted() const { return wanted_; }

  // Opens the connection unless it is already wanted; losses are retried
  // until stop(). A refused connection opens again only through start().
  void start();
  // Closes, answers everything that waits with nothing or false, and
  // retries no more. The state keeps its last value.
  void stop();

  // Plain requests: one message each, queued behind what was queued before
  // (the greeting first). Dropped while there is no connection.
  void putText(const std::string& text, const std::string& from);
  void copyHere(const std::string& id);
  void saveHere(const std::string& id);
  void remove(const std::string& id);
  void pin(const std::string& id, bool pinned);
  void askPeer(const std::string& id, const std::string& name);
  void addPeer(const std::string& id, const std::string& name, const std::string& host, uint16_t port,
               const std::string& pass);
  void removePeer(const std::string& id);
  void wake(const std::string& mac);
  void armWake();
  // Any message; `sent` runs once the socket has taken it, never when it is dropped.
  void sendNotice(const ClientMessage& message, std::function<void()> sent = {});

  // An item's content. Fetches of one id share one request and one answer,
  // in call order. `progress` (bytes so far, bytes in all, in whole picture
  // pieces) replaces an earlier one of the same id. Nothing at once when not
  // live; nothing after 30 to 35 s without a sign of progress.
  void fetch(const std::string& id, Progress progress, ContentDone completion);
  // An item's thumbnail as JPEG bytes; nothing when not live, on a refusal,
  // or after 15 s.
  void thumb(const std::string& id, ThumbDone completion);
  // Receives a file item into `to` (replacing what is there), written piece by
  // piece. False at once when not live or when the id is already being
  // received; false (and no file left) when the other host sends more than it
  // announced, pieces out of order, or nothing for 30 s.
  void fetchFile(const std::string& id, const std::filesystem::path& to, Progress progress, FileDone completion);
  // Gives up a file being received: the other host is told, the partial file deleted.
  void cancelFetch(const std::string& id);
  // Sends a picture to the other host's shelf; `progress` gets (bytes taken
  // by the socket, picture size). A picture that cannot be cut (empty, over
  // 10 MiB) is only announced.
  void putImage(const Bytes& bytes, ClipImageFormat format, const std::string& from, bool save, Progress progress = {});
  // Sends a file, read piece by piece as the socket takes them. The transfer
  // number, or nothing (with done(false)) when not live or the file cannot be
  // opened or is over 1 GiB. `done` gets true once every piece was taken, and
  // false when the file cannot be read to its measured size, on cancel() or
  // when the connection stops or is lost.
  std::optional<uint32_t> putFile(const std::filesystem::path& file, const std::string& name, const std::string& from,
                                  bool save, Progress progress = {}, FileDone done = {});
  // Gives up a file being sent: the other host is told, done(false).
  void cancel(uint32_t transfer);

 private:
  ShelfConnection(Services services, ConnectionTarget target, Options options);

  // A file descriptor closed with its owner.
  class File {
   public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept;
    ~File();
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void close();

   private:
    int fd_ = -1;
  };

  struct Waiting {
    platform::WebSocketOpcode opcode;
    Bytes data;
    std::function<void()> sent;
  };
  // A picture being put together for a fetch.
  struct Assembly {
    std::string id;
    ClipAssembler assembler;
    int64_t got = 0;
  };
  // A file item being received.
  struct Incoming {
    std::string id;
    std::filesystem::path path;
    File file;
    uint32_t next = 0;
    int64_t got = 0;
    int64_t total = 0;
    std::optional<uint32_t> transfer;
    Progress progress;
    FileDone completion;
    // When the file last made progress (uptime).
    double lastPiece = 0;
  };
  // A file being sent.
  struct Outgoing {
    File file;
    uint32_t next = 0;
    uint32_t count = 0;
    int64_t read = 0;
    int64_t sent = 0;
    int64_t total = 0;
    uint32_t inFlight = 0;
    Progress progress;
    FileDone done;
  };

  void open();
  void close();
  void lost();
  void failWaiting();
  void setState(State state);
  void received(std::vector<uint8_t> data, platform::WebSocketOpcode opcode);
  void handle(const ServerMessage& message);
  void send(const ClientMessage& message, std::function<void()> sent = {});
  void enqueue(platform::WebSocketOpcode opcode, Bytes data, std::function<void()> sent = {});
  void pump();
  uint32_t takeTransfer();
  // Live with a socket: stop() keeps the state but drops the socket.
  bool live() const { return state_ == State::live && task_ != nullptr; }
  void endAssemblies(const std::string& id);
  double uptime() const { return clock_->uptime(); }

  // Fetches and transfers.
  void finish(const std::string& id, std::optional<ShelfContent> content);
  void finishThumb(const std::string& id, std::optional<Bytes> jpeg);
  void giveUpUnlessMoving(const std::string& id);
  void giveUpFileUnlessMoving(const std::string& id);
  void imageAnnounced(const ServerMessage::ShelfImage& message);
  void imagePiece(ClipChunk piece);
  void startFile(const ServerMessage::ShelfFile& message);
  void filePiece(FileChunk piece);
  void finishFile(const std::string& id, bool ok);
  void sendNextPiece(uint32_t transfer);
  void endOutgoing(uint32_t transfer, bool ok, bool tellOtherSide);

  tavrin::QueuePtr main_;
  tavrin::ClockPtr clock_;
  std::shared_ptr<platform::WebSocketDialer> dialer_;
  ConnectionTarget target_;
  Options options_;

  State state_ = State::connecting;
  std::optional<std::string> name_;
  std::vector<ShelfItem> items_;
  size_t listed_ = 0;
  std::optional<std::string> link_;
  std::vector<ShelfPeer> peers_;

  std::shared_ptr<platform::WebSocketClientConnection> task_;
  int64_t generation_ = 0;
  bool wanted_ = false;
  TaskHandle retryWork_;
  int64_t attempts_ = 0;

  std::map<std::string, std::vector<ContentDone>> fetches_;
  std::map<std::string, Progress> fetchProgress_;
  // Thumbnail requests of one id share one round; its time-out ends only that round.
  struct ThumbWait {
    uint64_t round = 0;
    std::vector<ThumbDone> completions;
  };
  std::map<std::string, ThumbWait> thumbs_;
  uint64_t thumbRounds_ = 0;
  std::map<uint32_t, Assembly> incoming_;
  uint32_t nextTransfer_ = 0;
  std::deque<Waiting> queue_;
  bool sending_ = false;
  std::map<std::string, double> lastPiece_;
  std::map<uint32_t, Outgoing> outgoing_;
  std::map<std::string, Incoming> incomingFiles_;
};

}  // namespace tavrin::client
