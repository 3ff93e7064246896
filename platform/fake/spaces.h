#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/spaces.h"

namespace platform::fake {

// Scripted desktops: a test sets whether they are supported, what the system
// reports, and whether switches are refused. By default the reported desktop
// lags behind: a switch is recorded but the reading stays where it was set.
class Spaces final : public platform::Spaces {
 public:
  bool supported() override;
  std::optional<Info> info() override;
  bool switchTo(uint32_t index) override;

  void setSupported(bool supported);
  void setInfo(std::optional<Info> info);
  void setRefusing(bool refusing);
  // With follow true, an accepted switch moves the reported desktop at once.
  void setFollowsSwitches(bool follow);
  // Every index asked for, accepted or not, oldest first.
  std::vector<uint32_t> switches() const;

 private:
  mutable std::mutex mutex_;
  bool supported_ = true;
  std::optional<Info> info_ = Info{0, 4};
  bool refusing_ = false;
  bool follows_ = false;
  std::vector<uint32_t> switches_;
};

}  // namespace platform::fake
