#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/curtain/cover_guard.h"
#include "core/queue.h"
#include "hostkit/api/host_kit.h"
#include "platform/cover_windows.h"
#include "platform/input_blocker.h"
#include "platform/screen_changes.h"

namespace qel::app {

// Hides this machine's screen from whoever sits at it while the device
// still sees what lies beneath: one cover per screen above every other
// window, left out of the captured picture, and, when asked, the local
// keyboard and mouse stopped while the device's input still arrives. While
// the screen is locked the covers turn clear and local input is free.
//
// Everything but ids() runs on the main queue (checked at each call but
// make()). A new cover stays hidden
// until the capture has been told to leave it out, so the device never sees
// the cover itself. Shown covers are kept in place against other programs;
// one that cannot be kept up opens the curtain, which then says it failed.
class Curtain final : public CurtainHandling, public std::enable_shared_from_this<Curtain> {
 public:
  // Asks the capture to leave out the covers now in ids() and calls its
  // argument once it does, from any thread.
  using Refresh = std::function<void(std::function<void()> done)>;

  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<platform::CoverWindows> covers;
    std::shared_ptr<platform::ScreenChanges> screenChanges;
    // Optional: without one local input cannot be stopped.
    std::shared_ptr<platform::InputBlocker> blocker;
    // Empty: a new cover shows at once.
    Refresh refreshCapture;
  };

  static std::shared_ptr<Curtain> make(Services services);
  ~Curtain() override;
  Curtain(const Curtain&) = delete;
  Curtain& operator=(const Curtain&) = delete;

  void raise(bool blockInput, Done done) override;
  void lower() override;
  void setSuspended(bool locked) override;
  void setOnFailed(Failed failed) override;

  // Gives back local input that an earlier run left blocked when it ended
  // without giving it back. Once, at launch.
  void giveBackStoppedRun();
  // Takes the curtain down if it is up and gives back what it blocked; at
  // a clean stop, on the main queue's thread.
  void stop();

  // The window numbers of the covers, for the capture. Any thread.
  std::set<uint32_t> ids() const;

  // For tests.
  bool up() const;
  bool suspended() const;

 private:
  explicit Curtain(Services services);
  void takeDown();
  void updateBlock();
  void startBlock();
  // Makes, moves and drops covers after the screens; whether one was made.
  bool syncWindows();
  // Shows or hides every cover after `suspended_`, above everything else.
  void showCovers();
  void watchScreens();
  void screensChanged();
  // The shown covers, for the guard.
  std::vector<CoverGuard::Cover> shownCovers();
  void gaveUp(const std::string& what);
  // Runs `work` on the main queue once the capture leaves out the current
  // covers, unless the curtain was lowered since.
  void afterRefresh(std::function<void(Curtain&)> work);

  struct Cover {
    std::unique_ptr<platform::CoverWindow> window;
    tavrin::Rect frame;
    // Shown after the capture left it out, and not cleared by a lock.
    bool shown = false;
  };

  Services services_;
  std::map<platform::DisplayID, Cover> windows_;
  bool blocking_ = false;
  bool suspended_ = false;
  bool up_ = false;
  bool blockerStarted_ = false;
  std::unique_ptr<platform::ScreenChanges::Watch> screensWatch_;
  std::unique_ptr<platform::CoverWindows::Watch> coversWatch_;
  CoverGuard guard_;
  Failed failed_;
  // Raised by every lowering: a refresh that completes after one is void.
  uint64_t epoch_ = 0;

  mutable std::mutex idsLock_;  // held only to read or replace ids_
  std::set<uint32_t> ids_;
};

}  // namespace qel::app
