#include "platform/linux/environment.h"

#include "platform/fake/display_services.h"
#include "platform/linux/posix_child_process.h"
#include "platform/linux/x11_display_services.h"

namespace platform::linux {

std::shared_ptr<DisplayServices> Environment::displayServices() {
  std::lock_guard lock(mutex_);
  if (!displays_) {
    if (auto x11 = X11DisplayServices::open()) {
      displays_ = std::move(x11);
    } else {
      // No X display: the synthetic screen is one fixed display.
      auto synthetic = std::make_shared<fake::DisplayServices>();
      synthetic->add({1, {0, 0, double(syntheticWidth), double(syntheticHeight)}, false, 0});
      displays_ = std::move(synthetic);
    }
  }
  return displays_;
}

std::shared_ptr<ChildProcess> Environment::childProcess() {
  std::lock_guard lock(mutex_);
  if (!children_) children_ = std::make_shared<PosixChildProcess>(std::make_shared<tavrin::SystemClock>());
  return children_;
}

}  // namespace platform::linux
