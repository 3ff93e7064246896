#include "app/curtain/cover_guard.h"

#include "core/log.h"
#include "core/queue_check.h"

namespace qel::app {

using tavrin::Log;

void CoverGuard::start() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  guarding_ = true;
  said_ = false;
  look();
}

void CoverGuard::stop() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  halt();
}

bool CoverGuard::guarding() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return guarding_;
}

// Also as the guard goes, wherever its owner ends.
void CoverGuard::halt() {
  guarding_ = false;
  giveUp_.cancel();
  giveUp_ = {};
  roundOver_.cancel();
  roundOver_ = {};
  contestOver_.cancel();
  contestOver_ = {};
}

void CoverGuard::look() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (!guarding_) return;
  const std::string wrong = inspect(true);
  if (wrong.empty()) {
    giveUp_.cancel();
    giveUp_ = {};
    return;
  }
  if (!said_) {
    said_ = true;
    // The overlay is the one thing no request of ours can undo.
    const bool overlaid = wrong.find("overlaid") != std::string::npos;
    Log::info(
        "curtain: a cover was " + wrong + " by another program" +
        (overlaid ? " (its compositing overlay over every window, and no compositing manager runs)" : "; put back"));
  }
  if (wrong.find("covered") != std::string::npos) coveredAgain();
  if (!guarding_) return;
  // The clock runs from the first look that found a cover out of place.
  if (giveUp_.valid() && !giveUp_.cancelled()) return;
  giveUp_ = main_->postAfter(giveUpAfter, [this] { deadline(); });
}

void CoverGuard::deadline() {
  giveUp_ = {};
  if (!guarding_) return;
  const std::string wrong = inspect(false);
  if (wrong.empty()) return;
  giveUp("stayed " + wrong + " for " + std::to_string(int(giveUpAfter * 1000)) + " ms");
}

void CoverGuard::coveredAgain() {
  if (!contestOver_.valid() || contestOver_.cancelled())
    contestOver_ = main_->postAfter(contestLimit, [this] { contestLost(); });
  roundOver_.cancel();
  roundOver_ = main_->postAfter(roundGap, [this] {
    // A pause: whatever raised itself has stopped.
    roundOver_ = {};
    contestOver_.cancel();
    contestOver_ = {};
  });
}

void CoverGuard::contestLost() {
  contestOver_ = {};
  if (!guarding_) return;
  giveUp("was covered again and again for " + std::to_string(int(contestLimit * 1000)) +
         " ms by a window that raises itself");
}

void CoverGuard::giveUp(const std::string& what) {
  halt();
  if (gaveUp_) gaveUp_(what);
}

std::string CoverGuard::inspect(bool restore) {
  std::string wrong;
  auto add = [&wrong](const char* what) {
    if (wrong.find(what) != std::string::npos) return;
    wrong += wrong.empty() ? what : std::string(", ") + what;
  };
  for (const auto& cover : covers_()) {
    const auto standing = cover.window->standing();
    if (!standing.shown) {
      add("hidden");
      if (restore) cover.window->show();
    }
    if (standing.frame != cover.frame) {
      add("moved");
      if (restore) cover.window->setFrame(cover.frame);
    }
    if (!standing.onTop) {
      add("covered");
      if (restore) cover.window->raise();
    }
    // Nothing to put back: a cover cannot be raised above the overlay.
    if (standing.overlaid) add("overlaid");
  }
  return wrong;
}

}  // namespace qel::app
