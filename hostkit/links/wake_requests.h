#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/queue.h"
#include "hostkit/links/wake_limit.h"
#include "hostkit/session/peer.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/tailnet_reading.h"
#include "hostkit/session/throttled_line.h"

namespace qel {

// The device's wake-on-LAN requests: each runs on a serial queue of its own
// (sending blocks for a few system calls), is refused "notAllowed" while
// `allowed` says no, and "noNetwork" when it would pass
// the wake limit (per machine and in all); it goes to the wake sender
// otherwise, and is answered `shelfWoke` on the asking connection
// unless it closed meanwhile.
class WakeRequests : public std::enable_shared_from_this<WakeRequests> {
 public:
  // Requests waiting for the queue beyond which more are dropped unanswered.
  static constexpr int maxWaiting = 16;

  struct Sending {
    // Without a sender nothing is sent.
    std::shared_ptr<WakeSending> sender;
    // Whether the user allows wake requests; without an answer, not.
    std::function<bool()> allowed;
  };

  // The server gives the asking connections' queue and the clock; `queue`
  // is the requests' own.
  static std::shared_ptr<WakeRequests> make(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr queue,
                                            Sending sending);

  // Server queue: `peer` asks to wake the machine with hardware address `mac`.
  void request(const std::shared_ptr<Peer>& peer, const std::string& mac);

 private:
  WakeRequests(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr queue, Sending sending);

  // The wake queue's part of one request: its outcome.
  std::optional<tavrin::WakeRefusal> decide(const std::string& mac, double now);

  std::weak_ptr<RemoteServer> server_;
  tavrin::QueuePtr queue_;
  const Sending sending_;
  std::shared_ptr<std::atomic<int>> waiting_ = std::make_shared<std::atomic<int>>(0);
  std::mutex mutex_;  // guards limit_
  WakeLimit limit_;
  // A flood of requests makes a few lines a second, with counts.
  ThrottledLine line_;
};

}  // namespace qel
