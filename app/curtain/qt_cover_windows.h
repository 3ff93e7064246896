#pragma once

#include <QString>
#include <map>
#include <memory>

#include "platform/cover_windows.h"

namespace platform::qt {
class WindowStack;
}

namespace qel::app {

// Covers as Qt windows: frameless, override-redirect (no window manager
// moves, decorates or focuses them), never focused, transparent to the
// pointer, drawing the cover's look. Under X11 where each stands is read
// from the server and what another program changed is put back around Qt;
// elsewhere (offscreen) a cover stands where Qt put it. After the
// QApplication is made; GUI thread.
class QtCoverWindows final : public platform::CoverWindows {
 public:
  QtCoverWindows();
  ~QtCoverWindows() override;
  QtCoverWindows(const QtCoverWindows&) = delete;
  QtCoverWindows& operator=(const QtCoverWindows&) = delete;

  // Qt's screens; each keeps the display id it was first given in this run.
  std::vector<Screen> screens() override;
  std::unique_ptr<platform::CoverWindow> make(const Screen& screen) override;
  std::unique_ptr<Watch> watch(std::function<void()> changed) override;

  // The covers' window numbers, shared with each cover.
  struct Made;

 private:
  std::shared_ptr<platform::qt::WindowStack> stack_;
  std::shared_ptr<Made> made_;
  std::map<QString, platform::DisplayID> ids_;
  platform::DisplayID next_ = 1;
};

}  // namespace qel::app
