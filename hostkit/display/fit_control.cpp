#include "hostkit/display/fit_control.h"

#include "core/log.h"
#include "core/server_message.h"
#include "hostkit/session/display_selection.h"
#include "hostkit/session/screen_streaming.h"

namespace qel {

using tavrin::FitState;
using tavrin::Log;

namespace {

FitState offFit(std::optional<std::string> reason = std::nullopt) { return {FitState::Mode::off, 0, 0, reason}; }

void stopCapture(DeviceSession& session) {
  if (const auto& screen = session.setup().screen) screen->stop();
}

}  // namespace

std::shared_ptr<FitControl> FitControl::make(const std::shared_ptr<DeviceSession>& session,
                                             std::shared_ptr<DisplayFitting> fitter) {
  auto control = std::shared_ptr<FitControl>(new FitControl(session, std::move(fitter)));
  session->use(control);
  return control;
}

void FitControl::onServer(std::function<void(FitControl&, DeviceSession&)> work, double delay) {
  auto session = session_.lock();
  if (!session) return;
  std::weak_ptr<FitControl> weak = weak_from_this();
  std::weak_ptr<DeviceSession> weakSession = session_;
  auto run = [weak, weakSession, work = std::move(work)] {
    auto self = weak.lock();
    auto session = weakSession.lock();
    if (self && session) work(*self, *session);
  };
  const auto& queue = session->server()->queue();
  if (delay > 0) {
    queue->postAfter(delay, std::move(run));
  } else {
    queue->post(std::move(run));
  }
}

void FitControl::apply(const std::shared_ptr<Peer>& peer, bool force, bool modesOnly) {
  auto session = session_.lock();
  if (!session || !fitter_) return;
  auto& s = *session;
  auto& f = state_;
  if (f.applying) {
    // One fit at a time; a flood of them ends at the last one asked for.
    again_ = {again_ ? (again_->first || force) : force, modesOnly};
    return;
  }
  const auto& stream = s.stream().state();
  if (!f.wanted) {
    if (!f.applied) return;
    restoreFit(peer);
    return answerFit(offFit(), peer);
  }
  const auto& selection = s.setup().selection;
  if (f.reverted) return refuse(peer, FitState::macReverted);
  if (!s.setup().fitAllowed()) return refuse(peer, FitState::notAllowed);
  if (selection && selection->requestedID() == DisplaySelection::all) return refuse(peer, FitState::allDisplays);
  if (!force && f.applied && f.applied->sameDesktop(f.wanted)) return;

  const double now = s.server()->clock()->uptime();
  if (stream.framesSinceStart == 0 && now - stream.lastStart < youngStream && !f.waitedForCapture) {
    // Wait for the capture's first picture, once: a fit in the middle of a
    // stream start can leave the capture without a picture.
    f.waitedForCapture = true;
    std::weak_ptr<Peer> weakPeer = peer;
    return onServer(
        [weakPeer, force, modesOnly](FitControl& self, DeviceSession& session) {
          auto peer = weakPeer.lock();
          if (peer && peer == session.server()->active()) self.apply(peer, force, modesOnly);
        },
        stream.lastStart + youngStream - now);
  }

  const auto points = f.wanted->desktopPoints(minShortPoints, maxLongPixels);
  if (!points) {
    // A size without a desktop: nothing to fit, but a stream held back for
    // the fit must still start.
    refuse(peer, FitState::failed);
    return restartAfterDisplayChange(peer, stream.starts);
  }
  f.waitedForCapture = false;
  f.applied = f.wanted;
  f.applying = true;
  f.lastChange = now;
  const int64_t startsBefore = stream.starts;
  const uint64_t ticket = ++ticket_;
  stopCapture(s);

  std::weak_ptr<FitControl> weak = weak_from_this();
  std::weak_ptr<Peer> weakPeer = peer;
  auto fit = fitter_;
  auto selectionRef = selection;
  const int width = static_cast<int>(points->width);
  const int height = static_cast<int>(points->height);
  s.server()->mainQueue()->post([weak, weakPeer, fit, selectionRef, width, height, modesOnly, ticket, startsBefore] {
    const uint32_t display = selectionRef ? selectionRef->realCurrent() : 0;
    fit->apply(width, height, display, modesOnly, [weak, weakPeer, ticket, startsBefore](const FitState& state) {
      auto self = weak.lock();
      if (!self) return;
      self->onServer([weakPeer, ticket, startsBefore, state](FitControl& self, DeviceSession&) {
        self.outcome(weakPeer.lock(), ticket, startsBefore, state);
      });
    });
  });
}

void FitControl::outcome(const std::shared_ptr<Peer>& peer, uint64_t ticket, int64_t startsBefore,
                         const FitState& state) {
  auto session = session_.lock();
  if (!session || ticket != ticket_) return;
  state_.applying = false;
  const auto again = std::exchange(again_, std::nullopt);
  const auto active = session->server()->active();
  if (peer && peer == active) {
    if (state.mode == FitState::Mode::off) state_.applied.reset();
    answerFit(state, peer);
  }
  if (again && active) {
    apply(active, again->first, again->second);
    // The stream stopped for this fit starts again unless another fit does it.
    if (!state_.applying && active == peer) restartAfterDisplayChange(peer, startsBefore);
    return;
  }
  if (!peer || peer != active) return;
  restartAfterDisplayChange(peer, startsBefore);
}

void FitControl::refuse(const std::shared_ptr<Peer>& peer, std::string_view reason) {
  auto session = session_.lock();
  if (!session) return;
  if (state_.applied) restoreFit(peer);
  answerFit(offFit(std::string(reason)), peer);
}

void FitControl::answerFit(const FitState& state, const std::shared_ptr<Peer>& peer) {
  auto session = session_.lock();
  if (!session || !peer) return;
  peer->send(tavrin::server_messages::FitState{state});
  session->tell([state, name = session->activeName()](HostEvents& events) { events.fit(state, name); });
}

void FitControl::restoreFit(const std::shared_ptr<Peer>& restartFor) {
  auto session = session_.lock();
  if (!session || !fitter_) return;
  auto& s = *session;
  state_.applied.reset();
  // An outcome still on its way no longer counts: the display is given back.
  state_.applying = false;
  again_.reset();
  ++ticket_;
  state_.lastChange = s.server()->clock()->uptime();
  const int64_t startsBefore = s.stream().state().starts;
  if (restartFor) stopCapture(s);

  std::weak_ptr<FitControl> weak = weak_from_this();
  std::weak_ptr<Peer> weakPeer = restartFor;
  s.server()->mainQueue()->post([weak, weakPeer, fit = fitter_, startsBefore] {
    fit->restore();
    auto self = weak.lock();
    if (!self) return;
    self->onServer([weakPeer, startsBefore](FitControl& self, DeviceSession& session) {
      auto peer = weakPeer.lock();
      const auto& active = session.server()->active();
      if (peer && peer == active) return self.restartAfterDisplayChange(peer, startsBefore);
      if (active) return;
      session.tell([name = session.activeName()](HostEvents& events) { events.fit(offFit(), name); });
    });
  });
}

void FitControl::revertFit() {
  onServer([](FitControl& self, DeviceSession& s) {
    const auto active = s.server()->active();
    if ((!self.state_.applied && !self.state_.applying) || !active) return;
    Log::info("fit: given back at this computer");
    self.state_.reverted = true;
    self.restoreFit(active);
    self.answerFit(offFit(std::string(FitState::macReverted)), active);
  });
}

void FitControl::restartAfterDisplayChange(const std::shared_ptr<Peer>& peer, int64_t startsBefore) {
  std::weak_ptr<Peer> weakPeer = peer;
  onServer(
      [weakPeer, startsBefore](FitControl& self, DeviceSession& s) {
        auto peer = weakPeer.lock();
        const auto& stream = s.stream().state();
        if (!peer || peer != s.server()->active() || stream.starts != startsBefore || !stream.config) return;
        Log::info("fit: starting the picture again");
        self.restartStream(s, peer);
      },
      restartDelay);
}

void FitControl::restartStream(DeviceSession& s, const std::shared_ptr<Peer>& peer) {
  peer->send(tavrin::server_messages::Hello{s.setup().hostInfo()});
  const auto config = s.stream().state().config;
  if (!config) return;
  stopCapture(s);
  s.stream().start(peer, *config);
}

void FitControl::displaysChanged() {
  onServer([](FitControl& self, DeviceSession& s) {
    const auto active = s.server()->active();
    if (!active) return;
    const auto& selection = s.setup().selection;
    Log::info("displays changed: " + std::to_string(selection ? selection->listed().size() : 0));
    self.restartStream(s, active);
  });
}

}  // namespace qel
