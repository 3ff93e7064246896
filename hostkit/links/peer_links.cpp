#include "hostkit/links/peer_links.h"

#include <unistd.h>

#include <algorithm>

#include "core/connection_target.h"
#include "core/log.h"
#include "core/peer_policy.h"
#include "core/weak_call.h"
#include "hostkit/shelf/shelf_intake.h"
#include "hostkit/shelf/shelf_saving.h"
#include "platform/large_blocks.h"

namespace qel {

using tavrin::Log;

namespace {

constexpr const char* notDialled = "another Veru's address is not on the tailnet, so it is not dialled";

}  // namespace

PeerLinks::Plan PeerLinks::plan(const std::map<std::string, Linked>& linked, const std::vector<LinkPeer>& stored,
                                bool allowLocal) {
  Plan plan;
  std::set<std::string> ids;
  for (const auto& peer : stored) ids.insert(peer.id);
  for (const auto& [id, link] : linked) {
    if (!ids.count(id)) plan.gone.push_back(id);
  }
  for (const auto& peer : stored) {
    Plan::Step step = Plan::Step::open;
    const auto found = linked.find(peer.id);
    if (!tavrin::PeerPolicy::isShelfPeerHost(peer.host, allowLocal)) {
      step = Plan::Step::hold;
    } else if (found != linked.end() && found->second.dialled) {
      const auto& old = found->second.peer;
      const bool moved = old.host != peer.host || old.port != peer.port || old.theirPass != peer.theirPass;
      step = moved ? Plan::Step::reopen : Plan::Step::keep;
    }
    plan.entries.push_back({peer, step});
  }
  return plan;
}

std::shared_ptr<PeerLinks> PeerLinks::make(Services services) {
  return std::shared_ptr<PeerLinks>(new PeerLinks(std::move(services)));
}

PeerLinks::~PeerLinks() {
  // Connections answer nothing once they are let go; their callbacks hold
  // these links weakly and find them gone.
  for (auto& [id, link] : links_) link->retry.cancel();
}

void PeerLinks::start() {
  if (started_) return;
  started_ = true;
  reportedLive_.reset();
  if (!observing_) {
    observing_ = true;
    // The store calls on the thread that changed it: the work hops to main.
    services_.store->addObserver(
        [main = services_.main, reconcile = tavrin::weakly(this, &PeerLinks::reconcile)] { main->post(reconcile); });
  }
  reconcile();
}

void PeerLinks::stop() {
  started_ = false;
  for (auto& [id, link] : links_) close(*link);
  links_.clear();
  order_.clear();
  reportLive();
}

void PeerLinks::reconcile() {
  if (!started_) return;
  const auto stored = services_.store->peers();
  std::map<std::string, Linked> linked;
  for (const auto& [id, link] : links_) linked[id] = {link->peer, link->connection != nullptr};
  const auto steps = plan(linked, stored, services_.allowLocal && services_.allowLocal());
  for (const auto& id : steps.gone) {
    close(*links_[id]);
    links_.erase(id);
  }
  order_.clear();
  for (const auto& [peer, step] : steps.entries) {
    order_.push_back(peer.id);
    switch (step) {
      case Plan::Step::keep:
        links_[peer.id]->peer = peer;
        break;
      case Plan::Step::hold:
        hold(peer);
        break;
      case Plan::Step::open:
      case Plan::Step::reopen:
        if (auto old = links_.find(peer.id); old != links_.end()) {
          close(*old->second);
          links_.erase(old);
        }
        open(peer);
        break;
    }
  }
  reportLive();
  changed();
}

void PeerLinks::hold(const LinkPeer& peer) {
  auto& link = links_[peer.id];
  if (link && !link->connection) {
    // Logged once per address: when the peer first shows up with it.
    if (link->peer.host != peer.host) Log::info(notDialled);
    link->peer = peer;
    return;
  }
  Log::info(notDialled);
  if (link) close(*link);
  link = std::make_shared<Veru>();
  link->peer = peer;
}

void PeerLinks::open(const LinkPeer& peer) {
  auto link = std::make_shared<Veru>();
  link->peer = peer;
  link->connection = ShelfConnection::make({services_.main, services_.clock, services_.dialer},
                                           tavrin::ConnectionTarget{peer.host, peer.port, peer.theirPass},
                                           services_.connectionOptions);
  links_[peer.id] = link;
  std::weak_ptr<Veru> weakLink = link;
  // The peer's name in its list is not used: the stored one is shown.
  link->connection->onShelf = [weak = weak_from_this(), weakLink, main = services_.main,
                               connection = std::weak_ptr<ShelfConnection>(link->connection)](
                                  const std::string&, const std::vector<tavrin::ShelfItem>& items) {
    // A large list was decoded from a tree many times its size, freed once
    // this turn ends; that memory goes back to the system then, as the
    // tailnet's list does, instead of staying with the process. The items
    // given here are only those a shelf keeps: the list's own length counts.
    if (auto source = connection.lock(); source && source->listed() >= trimAfterItems)
      main->post([] { platform::giveBackFreedMemory(); });
    auto links = weak.lock();
    auto held = weakLink.lock();
    if (!links || !held || !links->current(held)) return;
    held->items = items;
    held->failures = 0;
    links->changed();
  };
  // Handled one turn later, from the state the connection has then.
  link->connection->onState = [weak = weak_from_this(), weakLink, main = services_.main](ShelfConnection::State) {
    main->post([weak, weakLink] {
      auto links = weak.lock();
      auto held = weakLink.lock();
      if (links && held && links->current(held)) links->stateChanged(held);
    });
  };
  link->connection->start();
}

void PeerLinks::close(Veru& link) {
  link.retry.cancel();
  link.retry = {};
  if (!link.connection) return;
  link.connection->onShelf = nullptr;
  link.connection->onState = nullptr;
  link.connection->stop();
}

bool PeerLinks::current(const std::shared_ptr<Veru>& link) const {
  const auto found = links_.find(link->peer.id);
  return found != links_.end() && found->second == link;
}

void PeerLinks::stateChanged(const std::shared_ptr<Veru>& link) {
  auto& connection = *link->connection;
  switch (connection.state()) {
    case ShelfConnection::State::unreachable: {
      // Our restart replaces the connection's own back-off for this loss.
      connection.stop();
      link->retry.cancel();
      const double wait = retryDelays[std::min<size_t>(static_cast<size_t>(link->failures), retryDelays.size() - 1)];
      link->failures += 1;
      std::weak_ptr<Veru> weakLink = link;
      link->retry = services_.main->postAfter(wait, [weak = weak_from_this(), weakLink] {
        auto links = weak.lock();
        auto held = weakLink.lock();
        if (links && held && links->current(held)) held->connection->start();
      });
      break;
    }
    case ShelfConnection::State::refused:
      // No retry: only a new address or pass in the store reopens it.
      Log::info("another Veru refused its pass");
      break;
    case ShelfConnection::State::live:
      link->failures = 0;
      break;
    case ShelfConnection::State::connecting:
      break;
  }
  reportLive();
  changed();
}

void PeerLinks::reportLive() {
  std::set<std::string> live;
  for (const auto& [id, link] : links_) {
    if (link->connection && link->connection->state() == ShelfConnection::State::live) live.insert(id);
  }
  if (reportedLive_ && *reportedLive_ == live) return;
  reportedLive_ = live;
  if (onLive) onLive(live);
}

void PeerLinks::changed() {
  if (onChange) onChange();
}

std::vector<PeerLinks::Remote> PeerLinks::remotes() const {
  std::vector<Remote> out;
  for (const auto& id : order_) {
    const auto found = links_.find(id);
    if (found == links_.end()) continue;
    const auto& link = *found->second;
    out.push_back({id, link.peer.name, isLive(id), link.items});
  }
  return out;
}

std::shared_ptr<PeerLinks::Veru> PeerLinks::liveLink(const std::string& id) const {
  const auto found = links_.find(id);
  if (found == links_.end()) return nullptr;
  const auto& connection = found->second->connection;
  if (!connection || connection->state() != ShelfConnection::State::live) return nullptr;
  return found->second;
}

bool PeerLinks::isLive(const std::string& id) const { return liveLink(id) != nullptr; }

void PeerLinks::remove(const std::string& id) {
  if (auto link = liveLink(id)) {
    link->connection->removePeer(services_.linkID);
    links_.erase(id);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    // The removed link is held by the delay itself, so it closes even
    // though no map knows it any more.
    services_.main->postAfter(removeCloseDelay, [weak = weak_from_this(), link] {
      if (auto links = weak.lock()) links->close(*link);
    });
  }
  services_.store->remove(id);
  reconcile();
}

void PeerLinks::fetch(const std::string& itemID, const std::string& peerID, ShelfConnection::ContentDone completion) {
  auto link = liveLink(peerID);
  if (!link) {
    if (completion) completion(std::nullopt);
    return;
  }
  link->connection->fetch(itemID, nullptr, std::move(completion));
}

void PeerLinks::thumb(const std::string& itemID, const std::string& peerID, ShelfConnection::ThumbDone completion) {
  auto link = liveLink(peerID);
  if (!link) {
    if (completion) completion(std::nullopt);
    return;
  }
  link->connection->thumb(itemID, std::move(completion));
}

void PeerLinks::fetchFile(const tavrin::ShelfItem& item, const std::string& peerID, const std::filesystem::path& folder,
                          std::function<void(std::optional<std::filesystem::path>)> completion) {
  auto answer = [completion](std::optional<std::filesystem::path> file) {
    if (completion) completion(std::move(file));
  };
  auto link = liveLink(peerID);
  if (!link) return answer(std::nullopt);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // The file arrives in the shelf's own folder, whose strays are swept at
  // every start, and never lies half-written in the user's folder.
  const auto part = services_.shelf->makeIncomingFile();
  if (!part) {
    Log::info("peer file not saved: no file to receive it in");
    return answer(std::nullopt);
  }
  const std::string name =
      item.name && tavrin::ShelfItem::isFileName(*item.name) ? *item.name : std::string(fallbackFileName);
  link->connection->fetchFile(
      item.id, *part, nullptr,
      [part = *part, folder, name, answer, main = services_.main, files = services_.fileQueue](bool ok) {
        if (!ok) {
          // The connection deletes what it wrote; not what it never opened.
          ::unlink(part.c_str());
          return answer(std::nullopt);
        }
        files->post([part, folder, name, answer, main] {
          std::string error;
          auto placed = ShelfSaving::moveToUnusedURL(part, folder, name, savedMode, error);
          if (!placed) {
            ::unlink(part.c_str());
            Log::info("peer file not saved: " + error);
          }
          main->post([answer, placed] { answer(placed); });
        });
      });
}

}  // namespace qel
