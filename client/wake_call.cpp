#include "client/wake_call.h"

#include <memory>
#include <utility>

#include "client/localized.h"
#include "core/enum_words.h"
#include "core/fit_state.h"

namespace tavrin::client {
namespace {

// The link of one relay's (or one arm request's) turn. Whichever comes
// first of answer, refused pass and time limit ends the turn; the others then
// find it over and do nothing. Everything here runs on the main queue.
class Turn {
 public:
  // Starts a turn over `link`; false when there is no link.
  bool begin(std::shared_ptr<ShelfLink> link) {
    link_ = std::move(link);
    ++ticket_;
    active_ = link_ != nullptr;
    return active_;
  }
  uint64_t ticket() const { return ticket_; }
  ShelfLink& link() const { return *link_; }
  void setTimer(TaskHandle timer) { timer_ = std::move(timer); }

  // Ends the turn `ticket` when it is still running: stops its link, which
  // drops the events that hold the request. False when it already ended.
  bool end(uint64_t ticket) {
    if (!active_ || ticket != ticket_) return false;
    active_ = false;
    timer_.cancel();
    if (auto link = std::exchange(link_, nullptr)) link->stop();
    return true;
  }

 private:
  std::shared_ptr<ShelfLink> link_;
  TaskHandle timer_;
  uint64_t ticket_ = 0;
  bool active_ = false;
};

// The state of one wake request, held by its link's events and its timer
// until it ends.
struct WakeRequest : std::enable_shared_from_this<WakeRequest> {
  QueuePtr main;
  ShelfLinkMaker makeLink;
  std::string mac;
  std::vector<WakeCall::Relay> relays;
  std::function<void(const WakeCall::Result&)> done;
  size_t next = 0;
  std::optional<WakeCall::Result> last;
  Turn turn;

  void tryNext() {
    if (next >= relays.size()) {
      done(last.value_or(WakeCall::Unreachable{}));
      return;
    }
    const WakeCall::Relay& relay = relays[next++];
    if (!turn.begin(makeLink(relay.target))) {
      // No connection can be made to it: like a refused pass.
      main->post([self = shared_from_this()] { self->tryNext(); });
      return;
    }
    const uint64_t ticket = turn.ticket();
    auto handOver = [self = shared_from_this(), ticket](std::optional<WakeCall::Result> outcome) {
      self->main->post([self, ticket, outcome = std::move(outcome)] { self->finish(ticket, outcome); });
    };
    ShelfLink::Events events;
    events.woke = [handOver, mac = mac, name = relay.name](const std::string& answered,
                                                           const std::optional<std::string>& reason) {
      if (answered != mac) return;
      if (reason) {
        handOver(WakeCall::Refused{name, *reason});
      } else {
        handOver(WakeCall::Sent{name});
      }
    };
    events.state = [handOver](ShelfLink::State state) {
      if (state == ShelfLink::State::refused) handOver(std::nullopt);
    };
    turn.link().start(std::move(events));
    turn.link().wake(mac);
    // The timer holds the request weakly: the link's events keep it alive
    // until its turn ends, and a timer left behind must not keep the queue
    // that holds it alive in turn.
    turn.setTimer(main->postAfter(WakeCall::perRelay, [weak = weak_from_this(), ticket] {
      if (auto self = weak.lock()) self->finish(ticket, std::nullopt);
    }));
  }

  void finish(uint64_t ticket, const std::optional<WakeCall::Result>& outcome) {
    if (!turn.end(ticket)) return;
    if (outcome && std::holds_alternative<WakeCall::Sent>(*outcome)) {
      done(*outcome);
      return;
    }
    if (outcome) last = outcome;
    tryNext();
  }
};

struct ArmRequest : std::enable_shared_from_this<ArmRequest> {
  QueuePtr main;
  std::function<void(bool)> done;
  Turn turn;

  void begin(std::shared_ptr<ShelfLink> link) {
    if (!turn.begin(std::move(link))) {
      main->post([done = done] { done(false); });
      return;
    }
    const uint64_t ticket = turn.ticket();
    ShelfLink::Events events;
    events.armed = [self = shared_from_this(), ticket](bool armed) {
      self->main->post([self, ticket, armed] { self->finish(ticket, armed); });
    };
    turn.link().start(std::move(events));
    turn.link().armWake();
    turn.setTimer(main->postAfter(WakeCall::perRelay, [weak = weak_from_this(), ticket] {
      if (auto self = weak.lock()) self->finish(ticket, false);
    }));
  }

  void finish(uint64_t ticket, bool armed) {
    if (turn.end(ticket)) done(armed);
  }
};

}  // namespace

void WakeCall::send(const std::string& mac, std::vector<Relay> relays, std::function<void(const Result&)> done) const {
  auto request = std::make_shared<WakeRequest>();
  request->main = main_;
  request->makeLink = makeLink_;
  request->mac = mac;
  request->relays = std::move(relays);
  request->done = std::move(done);
  main_->post([request] { request->tryNext(); });
}

void WakeCall::arm(const ConnectionTarget& target, std::function<void(bool)> done) const {
  auto request = std::make_shared<ArmRequest>();
  request->main = main_;
  request->done = std::move(done);
  request->begin(makeLink_(target));
}

std::string WakeCall::describe(const Result& result, const std::string& device) {
  if (const auto* sent = std::get_if<Sent>(&result)) {
    return localizedFormat("%@ から %@ に起こす合図を送りました。起きるまで少しかかります。", sent->via, device);
  }
  const auto* refused = std::get_if<Refused>(&result);
  if (!refused) return localized("起こす合図を送れる Tavrin Veru につながりませんでした。");
  const auto refusal = fromRawValue<WakeRefusal>(refused->reason);
  if (refusal == WakeRefusal::notAllowed) {
    return localizedFormat("%@ の Tavrin Veru で「同じネットワークの機器を起こす」がオフです。", refused->via);
  }
  if (refusal == WakeRefusal::noNetwork) {
    return localizedFormat("%@ が家のネットワークにつながっていません。", refused->via);
  }
  if (refusal == WakeRefusal::denied) {
    return localizedFormat(
        "%@ で合図を送れませんでした。そのパソコンのファイアウォールが、同じネットワークへの "
        "Tavrin Veru の合図を止めていないか確かめてください。",
        refused->via);
  }
  return localizedFormat("%@ が起こす合図を送れませんでした。", refused->via);
}

}  // namespace tavrin::client
