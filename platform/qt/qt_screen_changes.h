#pragma once

#include "platform/screen_changes.h"

namespace platform::qt {

// Qt's screen signals: a screen added or removed, or one whose geometry
// changed. GUI thread.
class QtScreenChanges final : public platform::ScreenChanges {
 public:
  std::unique_ptr<Watch> watch(std::function<void()> changed) override;
};

}  // namespace platform::qt
