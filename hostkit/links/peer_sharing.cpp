#include "hostkit/links/peer_sharing.h"

#include <atomic>

#include "core/queue_check.h"

namespace qel {

using tavrin::server_messages::ShelfPeerPass;

std::shared_ptr<PeerSharing> PeerSharing::make(std::shared_ptr<RemoteServer> server, Setup setup) {
  return std::shared_ptr<PeerSharing>(new PeerSharing(std::move(server), std::move(setup)));
}

void PeerSharing::ask(const std::shared_ptr<Peer>& connection, const std::string& id, const std::string& name) {
  TAVRIN_ASSERT_ON_QUEUE(server_->queue());
  if (!setup_.peers) return;
  if (!setup_.linkID || id == *setup_.linkID) {
    connection->send(ShelfPeerPass{id, std::nullopt});
    return;
  }
  std::erase_if(asking_, [](const auto& entry) { return entry.second.connection.expired(); });
  if (const auto waiting = asking_.find(connection.get()); waiting != asking_.end()) {
    // A device that asks again and again gets one question, not a queue.
    ++waiting->second.more;
    if (id != waiting->second.id) connection->send(ShelfPeerPass{id, std::nullopt});
    return;
  }
  asking_[connection.get()] = {connection, id, 0};
  askLine_.write("phone asks to share with another Veru");
  std::weak_ptr<PeerSharing> weak = weak_from_this();
  std::weak_ptr<Peer> weakConnection = connection;
  auto queue = server_->queue();
  // The answer hops back to the server queue, however often it is given.
  auto given = std::make_shared<std::atomic<bool>>(false);
  auto answer = [weak, weakConnection, queue, id, name, given](bool share) {
    if (given->exchange(true)) return;
    queue->post([weak, weakConnection, id, name, share] {
      auto self = weak.lock();
      auto connection = weakConnection.lock();
      if (self && connection) self->answered(connection, id, name, share);
    });
  };
  server_->mainQueue()->post([ask = setup_.ask, id, name, answer = std::move(answer)] {
    if (ask) {
      ask(id, name, answer);
    } else {
      answer(false);
    }
  });
}

void PeerSharing::answered(const std::shared_ptr<Peer>& connection, const std::string& id, const std::string& name,
                           bool share) {
  size_t more = 0;
  if (const auto waiting = asking_.find(connection.get()); waiting != asking_.end()) {
    more = waiting->second.more;
    asking_.erase(waiting);
  }
  if (connection->closed()) return;
  std::optional<std::string> pass;
  if (share) pass = setup_.peers->issuePass(id, name);
  answerLine_.write(std::string("share with another Veru: ") + (pass ? "yes" : "no") +
                    (more ? " (" + std::to_string(more) + " more requests while it was asked)" : ""));
  connection->send(ShelfPeerPass{id, pass});
}

}  // namespace qel
