#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/bus_connection.h"
#include "platform/linux/input_method.h"

namespace platform::linux {

// Fcitx 5, through its controller on the session bus: the input method of
// the focused window, looked at twice a second (the controller has no
// signal for it), and its language. Fcitx keeps the X keyboard at its
// group's layout and reads the keys of an input method with another layout
// (keyboard-ru in a group of the US layout) through that layout itself.
// Direct input is the group's first keyboard layout that it does not read
// that way, the one that types what the X map binds; the controller's
// deactivation when it is the group's first input method.
class FcitxInputMethod final : public InputMethod, public std::enable_shared_from_this<FcitxInputMethod> {
 public:
  static constexpr const char* service = "org.fcitx.Fcitx5";
  // Fcitx 5 on the bus at `address` (the session bus when empty); nothing
  // when it does not run there. Whether it runs is asked of the bus: one
  // that is installed but not running is never started by the asking.
  static std::shared_ptr<FcitxInputMethod> connect(const std::string& address, std::string* error = nullptr);
  ~FcitxInputMethod() override;

  InputMethodState state() override;
  std::optional<InputMethodState> stateNow() override;
  std::optional<InputMethodState> directState() override;
  bool select(const std::string& engine) override;
  void selectWhenBack(const std::string& engine) override;
  bool silent() override { return bus_->silent(); }
  void afterWhatItHolds(std::function<void()> then) override;
  void start(Listener listener) override;

  // How often the input method in use is looked at, in seconds.
  static constexpr double lookEvery = 0.5;

 private:
  explicit FcitxInputMethod(std::shared_ptr<BusConnection> bus) : bus_(std::move(bus)) {}
  // The input method in use; none when the controller does not answer.
  std::optional<std::string> currentName();
  // Under mutex_: whether Fcitx reads the keys of `engine` through a layout
  // of its own, as it does for one whose layout is not the group's.
  bool ownLayout(const std::string& engine) const;
  // Under mutex_: Fcitx's call that selects `engine`.
  bool deactivates(const std::string& engine) const { return !items_.empty() && items_.front().first == engine; }
  void readLanguages();
  void readGroup();
  // Looks again: whether what is in use changed; none when the controller
  // does not answer.
  std::optional<bool> look();
  void stop();

  std::shared_ptr<BusConnection> bus_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::string current_;
  std::string direct_;
  // The group's layout and its input methods with the layout each names
  // (empty: none of its own); none known when the group could not be read.
  std::string groupLayout_;
  std::vector<std::pair<std::string, std::string>> items_;
  std::map<std::string, std::string> languages_;
  std::thread looker_;
};

}  // namespace platform::linux
