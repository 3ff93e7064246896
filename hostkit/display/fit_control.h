#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/fit_state.h"
#include "hostkit/display/display_fitting.h"
#include "hostkit/session/device_session.h"
#include "hostkit/session/session_fit.h"

namespace qel {

// The server's side of fitting the Mac's desktop to the active device:
// when a fit is applied, repeated, refused or given back, how the stream is
// stopped and started around it, and what the device and the application
// are told. The session's fit: its state lives here, on the server queue;
// the fitter is driven on the main queue.
class FitControl : public SessionFit, public std::enable_shared_from_this<FitControl> {
 public:
  // A fit waits (once) while the stream is younger than this and has shown
  // no picture.
  static constexpr double youngStream = 2;
  // The stream starts again this long after a fit outcome or a give-back.
  static constexpr double restartDelay = 1.5;
  static constexpr double minShortPoints = 600;
  static constexpr double maxLongPixels = 3840;

  // Makes the control and hands it to the session, which holds it weakly:
  // the caller keeps it. Without a fitter every fit answers off.
  static std::shared_ptr<FitControl> make(const std::shared_ptr<DeviceSession>& session,
                                          std::shared_ptr<DisplayFitting> fitter);

  // Server queue.
  void apply(const std::shared_ptr<Peer>& peer, bool force, bool modesOnly) override;
  void restore() override { restoreFit(nullptr); }
  bool canFit() const override { return fitter_ != nullptr; }
  // Gives the fit back; with a connection, its stream starts again after.
  void restoreFit(const std::shared_ptr<Peer>& restartFor);
  // Replaces the fitter. Server queue.
  void useFitter(std::shared_ptr<DisplayFitting> fitter) { fitter_ = std::move(fitter); }

  // Any thread: the user gave the display its own size back at the Mac.
  void revertFit();
  // Any thread: the Mac's displays changed.
  void displaysChanged();

 private:
  FitControl(const std::shared_ptr<DeviceSession>& session, std::shared_ptr<DisplayFitting> fitter)
      : session_(session), fitter_(std::move(fitter)) {}

  void refuse(const std::shared_ptr<Peer>& peer, std::string_view reason);
  void answerFit(const tavrin::FitState& state, const std::shared_ptr<Peer>& peer);
  void restartAfterDisplayChange(const std::shared_ptr<Peer>& peer, int64_t startsBefore);
  void outcome(const std::shared_ptr<Peer>& peer, uint64_t ticket, int64_t startsBefore, const tavrin::FitState& state);
  // Sends a fresh host description, then starts the stream again.
  void restartStream(DeviceSession& session, const std::shared_ptr<Peer>& peer);
  void onServer(std::function<void(FitControl&, DeviceSession&)> work, double delay = 0);

  std::weak_ptr<DeviceSession> session_;
  std::shared_ptr<DisplayFitting> fitter_;
  // Raised by every fit handed to the fitter and every give-back: an
  // outcome that comes back after either no longer describes the display.
  uint64_t ticket_ = 0;
  // Asked for while a fit was being applied: the latest of them runs when
  // that one is done (force, modesOnly).
  std::optional<std::pair<bool, bool>> again_;
};

}  // namespace qel
