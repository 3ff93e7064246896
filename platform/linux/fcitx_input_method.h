#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/bus_connection.h"
#include "platform/linux/input_method.h"

namespace platform::linux {

// Fcitx 5, through its controller on the session bus: the input method of
// the focused window, looked at twice a second (the controller has no
// signal for it), and its language. Direct input is the controller's
// deactivation, which leaves the group's first input method, a keyboard
// layout, in use.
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
  void start(Listener listener) override;

  // How often the input method in use is looked at, in seconds.
  static constexpr double lookEvery = 0.5;

 private:
  explicit FcitxInputMethod(std::shared_ptr<BusConnection> bus) : bus_(std::move(bus)) {}
  // The input method in use; none when the controller does not answer.
  std::optional<std::string> currentName();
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
  std::map<std::string, std::string> languages_;
  std::thread looker_;
};

}  // namespace platform::linux
