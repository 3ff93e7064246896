#pragma once

#include <QString>
#include <map>
#include <memory>

#include "platform/cover_windows.h"
#include "platform/screen_changes.h"

namespace platform::qt {

// Covers as Qt windows: frameless, override-redirect (no window manager
// moves, decorates or focuses them), never focused, transparent to the
// pointer, drawing the cover's look. While shown they are raised again
// whenever another window is mapped or restacked, so nothing stays above
// them. After the QApplication is made; GUI thread.
class QtCoverWindows final : public platform::CoverWindows {
 public:
  QtCoverWindows();
  ~QtCoverWindows() override;
  QtCoverWindows(const QtCoverWindows&) = delete;
  QtCoverWindows& operator=(const QtCoverWindows&) = delete;

  // Qt's screens; each keeps the display id it was first given in this run.
  std::vector<Screen> screens() override;
  std::unique_ptr<CoverWindow> make(const Screen& screen) override;

  class Keeper;

 private:
  std::shared_ptr<Keeper> keeper_;
  std::map<QString, DisplayID> ids_;
  DisplayID next_ = 1;
};

// Qt's screen signals: a screen added or removed, or one whose geometry
// changed. GUI thread.
class QtScreenChanges final : public platform::ScreenChanges {
 public:
  std::unique_ptr<Watch> watch(std::function<void()> changed) override;
};

}  // namespace platform::qt
