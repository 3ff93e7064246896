#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/shelf_connection.h"
#include "core/clock.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "hostkit/api/peer_shelves.h"
#include "hostkit/session/peer_store.h"
#include "platform/web_socket_client.h"

namespace qel {

class ShelfIntake;

// Keeps this host connected to the shelves of the other Links it shares
// with: one shelf connection per stored peer, opened with the pass that peer
// gave us, reopened when the peer's address or pass changes, closed when the
// peer goes, and restarted after a loss. Holds each peer's latest shelf list,
// says which peers are live and when anything changed, and fetches contents,
// thumbnails and files from them.
//
// Everything runs on the main queue: call it there; callbacks run there.
// Store changes and connection events are carried there and hold the links
// weakly; a callback of a link that was replaced meanwhile does nothing.
// A stored peer whose host is not a tailnet host (see
// tavrin::PeerPolicy::isShelfPeerHost) is never dialled: its pass goes
// nowhere else, and it shows as not live.
class PeerLinks : public std::enable_shared_from_this<PeerLinks> {
 public:
  using ShelfConnection = tavrin::client::ShelfConnection;

  // Waits before a lost connection is started again, by the losses since
  // it was last live.
  static constexpr std::array<double, 4> retryDelays{5, 15, 30, 60};
  // A removed live peer is closed this long after it was told, so that the
  // message has time to go out.
  static constexpr double removeCloseDelay = 1.5;
  // From a list of this many items on, the heap is given back after it.
  static constexpr size_t trimAfterItems = 1000;
  // The name a downloaded file takes when its own is no file name.
  static constexpr const char* fallbackFileName = "file";
  // Downloaded files are the user's, readable as any other download.
  static constexpr unsigned savedMode = 0644;

  struct Services {
    tavrin::QueuePtr main;
    // Moves finished downloads to their place (a copy when the target is on
    // another file system); answers go back to `main`.
    tavrin::QueuePtr fileQueue;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::WebSocketDialer> dialer;
    std::shared_ptr<PeerStore> store;
    // The shelf's intake, which makes the ".part" files that downloads
    // arrive in.
    std::shared_ptr<ShelfIntake> shelf;
    // This Veru's own id.
    std::string linkID;
    // Whether 127.0.0.1 counts as a peer's host (local connections allowed);
    // read at every reconciliation. Empty: never.
    std::function<bool()> allowLocal;
    // The options of every connection this makes.
    ShelfConnection::Options connectionOptions;
  };

  // One stored peer as the windows show it (through the kit's door).
  using Remote = api::PeerShelf;

  // What a reconciliation does with each stored peer, in the store's order,
  // and which links go because their peer is no longer stored.
  struct Plan {
    enum class Step {
      open,    // no link yet (or one that was never dialled): dial
      reopen,  // host, port or pass changed: close the link, dial anew
      keep,    // the link stays; the record (a new name) replaces the old
      hold,    // the host is no tailnet host: no connection, shown not live
    };
    struct Entry {
      LinkPeer peer;
      Step step;
      bool operator==(const Entry&) const = default;
    };
    std::vector<std::string> gone;
    std::vector<Entry> entries;
    bool operator==(const Plan&) const = default;
  };
  // The links there are now: the record each was made or last kept with,
  // and whether it was dialled.
  struct Linked {
    LinkPeer peer;
    bool dialled = false;
  };
  static Plan plan(const std::map<std::string, Linked>& linked, const std::vector<LinkPeer>& stored, bool allowLocal);

  static std::shared_ptr<PeerLinks> make(Services services);
  ~PeerLinks();
  PeerLinks(const PeerLinks&) = delete;
  PeerLinks& operator=(const PeerLinks&) = delete;

  // The set of live peers changed (and once at every start).
  std::function<void(const std::set<std::string>& live)> onLive;
  // Peers, their states or their shelves changed.
  std::function<void()> onChange;

  const std::shared_ptr<PeerStore>& store() const { return services_.store; }
  const std::string& linkID() const { return services_.linkID; }

  // Follows the store from now on (once until stop()) and reconciles at once.
  void start();
  // Closes every connection and forgets every link; reports the live set.
  void stop();
  // Reconciles again (after whether local connections are allowed
  // changed): a peer on this machine is dialled or held as that now says.
  void reconsider() { reconcile(); }

  // One entry per stored peer, in the store's order: its stored name,
  // whether its connection is live, and its latest items (kept while it is
  // not live).
  std::vector<Remote> remotes() const;
  bool isLive(const std::string& id) const;
  // Forgets a peer: a live one is first asked to forget us and closed
  // removeCloseDelay later; it leaves remotes() at once.
  void remove(const std::string& id);

  // An item's content, or its thumbnail, from a live peer; nothing at once
  // when the peer is not live.
  void fetch(const std::string& itemID, const std::string& peerID, ShelfConnection::ContentDone completion);
  void thumb(const std::string& itemID, const std::string& peerID, ShelfConnection::ThumbDone completion);
  // Downloads a file item from a live peer into `folder` (made when
  // missing) under a free name: its own name when that is a file name, else
  // fallbackFileName, numbered " 2", " 3" ... while taken. The file arrives
  // in a ".part" file of the shelf folder first and is moved in whole; an
  // existing file is never replaced. `completion` gets the new file, or
  // nothing (and no file is left anywhere).
  void fetchFile(const tavrin::ShelfItem& item, const std::string& peerID, const std::filesystem::path& folder,
                 std::function<void(std::optional<std::filesystem::path>)> completion);

 private:
  // One peer's link; compared by identity.
  struct Veru {
    LinkPeer peer;
    // None for a peer that is not dialled (its host breaks the rule).
    std::shared_ptr<ShelfConnection> connection;
    std::vector<tavrin::ShelfItem> items;
    int64_t failures = 0;
    tavrin::TaskHandle retry;
  };

  explicit PeerLinks(Services services) : services_(std::move(services)) {}
  void reconcile();
  void open(const LinkPeer& peer);
  void hold(const LinkPeer& peer);
  void close(Veru& link);
  void stateChanged(const std::shared_ptr<Veru>& link);
  void reportLive();
  void changed();
  // Whether `link` is still the one held for its peer.
  bool current(const std::shared_ptr<Veru>& link) const;
  // The link of a peer whose connection is live.
  std::shared_ptr<Veru> liveLink(const std::string& id) const;

  const Services services_;
  std::map<std::string, std::shared_ptr<Veru>> links_;
  std::vector<std::string> order_;
  bool started_ = false;
  bool observing_ = false;
  std::optional<std::set<std::string>> reportedLive_;
};

}  // namespace qel
