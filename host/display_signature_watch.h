#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host_info.h"
#include "core/queue.h"

namespace qel::app {

// Follows the system's screen notifications (a screen added or removed, a
// geometry changed). A burst of them less than 0.8 s apart leads to one
// comparison 0.8 s after the last, and `changed` runs only when the
// displays' signature differs from the one seen before: identifiers, sizes
// or the main display, not positions. Main queue.
class DisplaySignatureWatch : public std::enable_shared_from_this<DisplaySignatureWatch> {
 public:
  static constexpr double settleTime = 0.8;
  using Signature = std::vector<std::string>;

  // One text per display in list order: "<id> <width>x<height> <main>",
  // sizes in whole points, main "true" or "false".
  static Signature signature(const std::vector<tavrin::DisplayInfo>& displays);

  // Takes the first signature from `current` now.
  static std::shared_ptr<DisplaySignatureWatch> make(tavrin::QueuePtr main, std::function<Signature()> current,
                                                     std::function<void()> changed);
  ~DisplaySignatureWatch();

  // A screen notification arrived. Main queue.
  void notified();

 private:
  DisplaySignatureWatch(tavrin::QueuePtr main, std::function<Signature()> current, std::function<void()> changed);
  void compare();

  tavrin::QueuePtr main_;
  std::function<Signature()> current_;
  std::function<void()> changed_;
  Signature last_;
  tavrin::TaskHandle work_;
};

}  // namespace qel::app
