#pragma once

#include <limits>
#include <memory>
#include <optional>

#include "core/fit_size.h"
#include "hostkit/session/peer.h"

namespace qel {

// What the session asks of fitting the display to the device, and the fit's
// state with the changes the session's protocol makes to it. This base
// fits nothing; the fit control does the fitting. Server queue only.
class SessionFit {
 public:
  struct State {
    // The size the device wants and the one handed to the fitter.
    std::optional<tavrin::FitSize> wanted;
    std::optional<tavrin::FitSize> applied;
    // The user gave the display its own size back at this machine.
    bool reverted = false;
    // A fit is handed to the fitter and its outcome not back.
    bool applying = false;
    // A fit waited once for the first picture of a young stream.
    bool waitedForCapture = false;
    double lastChange = -std::numeric_limits<double>::infinity();
  };

  virtual ~SessionFit() = default;

  const State& state() const { return state_; }

  // A device arrived wanting `wanted`. A give-back at this machine survives
  // only the return of a lost device.
  void arrived(std::optional<tavrin::FitSize> wanted, bool returning) {
    if (!returning) state_.reverted = false;
    state_.wanted = std::move(wanted);
  }
  // The device asked for a size (or none): asking again overrides a give-back.
  void asked(std::optional<tavrin::FitSize> size) {
    if (size) state_.reverted = false;
    state_.wanted = std::move(size);
  }
  // Whether the wanted fit has to stand before the stream starts.
  bool firstBeforeStream(bool allowed, bool allDisplays) const {
    return state_.wanted && !state_.reverted && allowed && !allDisplays &&
           !(state_.applied && state_.applied->sameDesktop(state_.wanted));
  }
  // The device did not come back: the display gets its own size again.
  void giveBackAfterDeparture() {
    state_.reverted = false;
    restore();
  }

  // Whether a fit can happen at all (this base fits nothing).
  virtual bool canFit() const { return false; }
  // Fits the display to the wanted size (or gives a fit back when none is
  // wanted); with `force` also when that fit stands already.
  virtual void apply(const std::shared_ptr<Peer>&, bool /*force*/, bool /*modesOnly*/) {}
  // Gives the fit back.
  virtual void restore() {}

 protected:
  State state_;
};

}  // namespace qel
