#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrin::test {

// The keyboard layouts of `display`, as a desktop's keyboard settings set
// them: `layouts` ("us,ru") as the groups of one map (setxkbmap, model
// pc105), with `group` locked, as the panel's layout switch leaves it.
// False when either step fails.
bool useLayouts(const std::string& display, const std::string& layouts, unsigned group);
// Locks `group`, as a press of the desktop's switch key does.
bool lockGroup(const std::string& display, unsigned group);
// The group locked now; none when the display cannot be asked.
std::optional<unsigned> lockedGroup(const std::string& display);
// The group a key event went out in, from its modifier state.
inline unsigned groupOfState(unsigned state) { return (state >> 13) & 3; }

// Another program that changes the keyboard map every 50 ms while it lives,
// as a script with a layout switcher would: setxkbmap us,ru, then ru,us.
class MapChanger {
 public:
  explicit MapChanger(std::string display);
  ~MapChanger();
  MapChanger(const MapChanger&) = delete;
  MapChanger& operator=(const MapChanger&) = delete;
  int changes() const { return changes_; }

 private:
  std::string display_;
  std::atomic<int> changes_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavrin::test
