#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/queue.h"
#include "core/rect.h"
#include "platform/cover_windows.h"

namespace qel::app {

// Keeps shown covers where they belong. Any program in the session can
// unmap, move or resize a cover, or stack a window of its own over one;
// after each notice of the window system every cover is compared with what
// it should be and whatever was taken away is put back at once. A cover
// still out of place half a second after it was first found so (no look in
// between found it back) cannot be kept up: the guard stops and says so, and
// its owner opens the curtain rather than claim a cover that is not there.
//
// A window that raises itself as fast as the cover is raised (an
// override-redirect one, which no window manager holds back) is found back
// under the cover at every look, yet shows over it between the looks. A
// cover covered again round after round, each within `roundGap` of the last,
// for `contestLimit`, is in such a race: the guard gives up the same way.
// A burst of raises, a menu or a notification popping up, ends well before.
//
// The screen's compositing overlay, mapped by a program while no compositing
// manager runs, shows over every window and no raise goes above it: a cover
// so overlaid when the half second is up is given up the same way.
// Main queue only (checked at each call).
class CoverGuard {
 public:
  static constexpr double giveUpAfter = 0.5;
  static constexpr double roundGap = 0.1;
  static constexpr double contestLimit = 0.25;

  struct Cover {
    platform::CoverWindow* window = nullptr;
    tavrin::Rect frame;
  };
  // The covers to keep now.
  using Covers = std::function<std::vector<Cover>()>;
  // Told once, when a cover could not be kept: what happened to it, as in
  // "a cover " + what ("stayed hidden for 500 ms").
  using GaveUp = std::function<void(const std::string& what)>;

  CoverGuard(tavrin::QueuePtr main, Covers covers, GaveUp gaveUp)
      : main_(std::move(main)), covers_(std::move(covers)), gaveUp_(std::move(gaveUp)) {}
  ~CoverGuard() { halt(); }
  CoverGuard(const CoverGuard&) = delete;
  CoverGuard& operator=(const CoverGuard&) = delete;

  // Guards from now on and looks at once.
  void start();
  // Stops guarding (the covers came down or turned clear); a give-up that
  // was due is void.
  void stop();
  bool guarding() const;
  // The window system reported a change: puts back what is out of place.
  void look();

 private:
  void halt();
  // What is out of place in every cover, put back when `restore`; empty
  // when all stand as they should.
  std::string inspect(bool restore);
  void deadline();
  // One more round of a window lying over a cover, put back just now.
  void coveredAgain();
  void contestLost();
  void giveUp(const std::string& what);

  tavrin::QueuePtr main_;
  Covers covers_;
  GaveUp gaveUp_;
  bool guarding_ = false;
  // Said once per guard: a program that keeps at it makes no flood.
  bool said_ = false;
  tavrin::TaskHandle giveUp_;
  // While covers are covered again and again: the end of the current round's
  // gap, and the end of the contest.
  tavrin::TaskHandle roundOver_;
  tavrin::TaskHandle contestOver_;
};

}  // namespace qel::app
