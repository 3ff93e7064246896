#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/client_message.h"
#include "core/clip_assembler.h"
#include "core/clip_chunk.h"
#include "core/clip_image.h"
#include "core/queue.h"
#include "core/server_message.h"
#include "core/shelf_item.h"
#include "hostkit/api/host_queues.h"
#include "hostkit/links/peer_sharing.h"
#include "hostkit/links/wake_requests.h"
#include "hostkit/session/admission.h"
#include "hostkit/session/peer.h"
#include "hostkit/session/peer_store.h"
#include "hostkit/session/throttled_line.h"
#include "hostkit/shelf/intake_budget.h"
#include "hostkit/shelf/shelf_parts.h"

namespace qel {

class RemoteServer;

// The shelf on shelf connections: the device's own (opened with the token,
// every request) and another Veru's (opened with a pass we issued, reading
// only). Takes the shelf connections admission let in, answers their
// requests over the server's shelf store, keeps every one of them on the
// current list, sends the device's connections the list of peer Links, and
// moves pictures and files both ways. Registers its routes with the server;
// all state lives on the server queue.
//
// Outgoing pictures and files go through one pump per connection: at most
// maxFramesAhead frames of a connection wait or fly at once, pictures before
// files, files strictly one after another. A fetch waits as its item's id
// alone: a picture is read and cut, a file opened, only when the pump
// reaches it, so a connection holds at most one picture and one open file
// however often it asks, and a file is read piece by piece as the
// connection drains. At most maxFetchesWaiting fetches of one connection
// wait; the rest are answered as missing.
class ShelfService : public std::enable_shared_from_this<ShelfService> {
 public:
  // Free bytes an accepted file must leave on the shelf's volume.
  static constexpr int64_t freeMargin = 209715200;
  // Frames of one connection waiting or in flight beyond which the pump waits.
  static constexpr size_t maxFramesAhead = 8;
  // Picture and file fetches of one connection being sent or waiting.
  static constexpr size_t maxFetchesWaiting = 64;
  // Shelf connections open at once with one pass (another Veru needs one,
  // two while it reconnects) and with the token (the user's devices); one
  // more is closed at once, so its holder tries again later.
  static constexpr size_t maxConnectionsPerPass = 4;
  static constexpr size_t maxConnectionsWithToken = 8;
  // An upload that gets no piece for this long is dropped with its ".part"
  // and its connection, and gives its share of the free space back.
  static constexpr double uploadIdleSeconds = 60;
  // Finished uploads of one connection waiting to be stored; one more
  // announcement is refused with the list.
  static constexpr int64_t maxUploadsWaiting = 4;
  // Bytes of the devices' pictures waiting to be read, in all; a picture
  // beyond is refused as one that could not be read.
  static constexpr int64_t maxPictureBytesWaiting = 4 * tavrin::ClipImage::maxBytes;
  static constexpr const char* thumbQueueLabel = queue_labels::shelfThumb;
  static constexpr const char* fileQueueLabel = queue_labels::shelfFile;

  struct Setup {
    std::shared_ptr<RemoteServer> server;
    tavrin::QueuePtr thumbQueue;    // thumbQueueLabel
    tavrin::QueuePtr fileQueue;     // fileQueueLabel: saves and finished uploads
    tavrin::QueuePtr pictureQueue;  // storing pictures that arrived
    // Wake requests only; they go to `wake` when `wakeAllowed` says yes.
    tavrin::QueuePtr wakeQueue;
    // Free bytes on the shelf's volume; empty: the store's own answer.
    std::function<std::optional<int64_t>()> freeBytes;
    // This machine's shelf; without one only sharing, wake requests and
    // notice registrations are answered.
    ShelfParts shelf;
    // The other Links; without a store nothing is shared.
    std::shared_ptr<PeerStore> peerStore;
    // This Veru's own identifier; none: sharing with other Links is off.
    std::optional<std::string> linkID;
    // The name the shelf lists go out under; unset: MacName::fallback. Server queue.
    std::function<std::string()> hostName;
    // Asks the user whether to share the shelf with the Veru a device names
    // (see PeerSharing); unset: the answer is no at once.
    PeerSharing::Ask onPeerAsk;
    // Wake-on-LAN for the device's wake requests; without one nothing is
    // sent. Whether the user allows them; without an answer, not.
    std::shared_ptr<WakeSending> wake;
    std::function<bool()> wakeAllowed;
  };

  // The phone's registration for file-arrival notices.
  using FileNotice =
      std::function<void(std::string token, std::string key, bool sandbox, bool on, std::optional<std::string> topic)>;

  static std::shared_ptr<ShelfService> make(Setup setup);
  ~ShelfService();

  // A shelf connection admission let in (server queue): the device's own
  // without `host`, else another Veru's. It becomes active, or is closed
  // when the token or pass has as many open as it may.
  void admit(const std::shared_ptr<Peer>& peer, const std::optional<Admission::OtherHost>& host);

  // The application's side. Setters may be called from any thread; the
  // callbacks run on the main queue.
  void setOnShelfCopy(std::function<void(const std::string& id)> handler);
  void setOnShelfArrival(std::function<void(const tavrin::ShelfItem&, std::optional<std::filesystem::path>)> handler);
  // Where `shelfNotify` goes; without one it is logged and dropped. Called on
  // the server queue.
  void setFileNotice(FileNotice notice);
  // The Links this application reaches now. Any thread.
  void setPeersLive(std::set<std::string> ids);

  // What the service was made with.
  const Setup& setup() const { return setup_; }

 private:
  struct FileIncoming {
    uint32_t transfer = 0;
    std::string from;
    std::string name;
    int64_t bytes = 0;
    bool save = false;
    std::filesystem::path url;
    int fd = -1;
    std::optional<uint32_t> count;
    uint32_t next = 0;
    int64_t received = 0;
    // When the last piece (or the announcement) came, and the watch on it.
    double lastHeard = 0;
    tavrin::TaskHandle idle;
    void close();
    void discard();
  };
  struct FileOutgoing {
    std::string id;
    std::string name;
    uint32_t transfer = 0;
    int64_t bytes = 0;
    uint32_t count = 0;
    int fd = -1;
    uint32_t next = 0;
    bool started = false;
  };
  struct PictureOutgoing {
    std::string id;
    uint32_t transfer = 0;
    std::vector<tavrin::ClipChunk> pieces;
    size_t next = 0;
    bool started = false;
  };

  struct PictureIncoming {
    uint32_t transfer = 0;
    std::string from;
    bool save = false;
  };
  // What the service keeps for one shelf connection.
  struct Transfers {
    std::optional<PictureIncoming> picture;
    tavrin::ClipAssembler assembler;
    std::shared_ptr<FileIncoming> incoming;
    // The ids of fetched pictures and files waiting for their turn:
    // pictures go before files, each kind in the order fetched.
    std::deque<std::string> picturesWaiting;
    std::deque<std::string> filesWaiting;
    std::optional<PictureOutgoing> sendingPicture;
    std::shared_ptr<FileOutgoing> sendingFile;
    size_t fetches() const {
      return picturesWaiting.size() + filesWaiting.size() + (sendingPicture ? 1 : 0) + (sendingFile ? 1 : 0);
    }
    // Finished uploads handed to the file queue and not stored yet.
    std::shared_ptr<IntakeBudget> storing = std::make_shared<IntakeBudget>(maxUploadsWaiting);
  };
  struct Callbacks {
    std::function<void(const std::string&)> shelfCopy;
    std::function<void(const tavrin::ShelfItem&, std::optional<std::filesystem::path>)> arrival;
    FileNotice fileNotice;
  };

  explicit ShelfService(Setup setup);
  void attach();
  void activate(const std::shared_ptr<Peer>& peer, std::optional<std::string> passPeer,
                std::optional<std::string> pass);
  void message(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data);
  void handle(const tavrin::ClientMessage& message, const std::shared_ptr<Peer>& peer);
  void handlePeers(const tavrin::ClientMessage& message, const std::shared_ptr<Peer>& peer);
  void fetch(const std::string& id, const std::shared_ptr<Peer>& peer);
  void putFile(const tavrin::ClientMessage::ShelfPutFile& put, const std::shared_ptr<Peer>& peer);

  void picturePiece(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data);
  void filePiece(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data);
  void failFile(const std::shared_ptr<FileIncoming>& file, const std::shared_ptr<Peer>& peer,
                const std::string& reason);
  // Drops the upload once it has had no piece for uploadIdleSeconds.
  void watchIdle(const std::shared_ptr<FileIncoming>& file, const std::shared_ptr<Peer>& peer, double after);
  // Whether the token or pass `peer` presented may open one more connection.
  bool roomFor(const std::shared_ptr<Peer>& peer, const std::optional<std::string>& passPeer);
  void pump(const std::shared_ptr<Peer>& peer);
  // Read the next waiting picture or open the next waiting file; an item
  // gone meanwhile is answered as missing.
  void startPicture(Transfers& transfers, const std::shared_ptr<Peer>& peer);
  void startFile(Transfers& transfers, const std::shared_ptr<Peer>& peer);
  // Queues the next frame of the picture being sent.
  void pumpPicture(Transfers& transfers, const std::shared_ptr<Peer>& peer);
  // Queues the next frame of the file being sent, or ends it.
  void pumpFile(Transfers& transfers, const std::shared_ptr<Peer>& peer);
  void finishFile(Transfers& transfers);
  void cancel(uint32_t transfer, const std::shared_ptr<Peer>& peer);
  void closed(const std::shared_ptr<Peer>& peer);
  // Bytes still expected by every file arriving now, on any connection.
  int64_t bytesExpected() const;

  tavrin::ServerMessage list(bool forDevice) const;
  void answerWithList(const std::shared_ptr<Peer>& peer);
  void shelfChanged();
  void peersChanged();
  std::optional<tavrin::ServerMessage> peersMessage() const;
  void sendPeers();
  // Runs `work` on the server queue when the service and the connection
  // still exist and the connection is open.
  void back(const std::shared_ptr<Peer>& peer, std::function<void(ShelfService&, const std::shared_ptr<Peer>&)> work);
  Callbacks callbacks() const;

  Setup setup_;
  tavrin::QueuePtr queue_;
  tavrin::QueuePtr main_;
  ShelfParts shelf_;
  std::shared_ptr<PeerStore> peers_;
  std::optional<std::string> linkID_;
  std::shared_ptr<WakeRequests> wake_;
  // Share questions go to the server's `onPeerAsk`.
  std::shared_ptr<PeerSharing> sharing_;
  std::map<const Peer*, Transfers> transfers_;
  IntakeBudget pictures_{maxPictureBytesWaiting};
  // A device or another Veru can send thousands of requests a second: their
  // lines are collapsed, with counts, like the session's.
  ThrottledLine connectionLine_;
  ThrottledLine requestLine_;
  ThrottledLine fetchLine_;
  ThrottledLine uploadLine_;
  std::set<std::string> livePeers_;
  std::optional<tavrin::ServerMessage> lastPeers_;
  mutable std::mutex mutex_;  // guards callbacks_
  Callbacks callbacks_;
};

}  // namespace qel
