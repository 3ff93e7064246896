#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/data_home.h"
#include "platform/input_sources.h"
#include "platform/linux/bus_connection.h"
#include "platform/linux/input_method.h"

namespace platform::linux {

// The keyboard input sources of this desktop: the engine of the input
// method framework that runs in the user's session (IBus, else Fcitx 5), or,
// with none running, one plain source that types keys as they come. A
// framework that starts later is found when its name appears on the session
// bus; one that goes leaves the plain source behind. Changes are told to the
// watchers, except those made by selecting direct input for typing: the
// return from it tells the state once.
class InputSources final : public platform::InputSources, public std::enable_shared_from_this<InputSources> {
 public:
  struct Setup {
    // Where the frameworks are found: $IBUS_ADDRESS or IBus's address file
    // (below $XDG_CONFIG_HOME or $HOME), and $DBUS_SESSION_BUS_ADDRESS or
    // $XDG_RUNTIME_DIR/bus for the session bus.
    tavrin::EnvironmentVariables environment;
    // The X display the host posts to; IBus keeps one address per display.
    std::string display;
    // The X keyboard's layouts ("jp", "us,de"); empty when unknown.
    std::function<std::string()> xkbLayout;
  };
  static std::shared_ptr<InputSources> make(Setup setup);
  ~InputSources() override;

  std::optional<InputSourceInfo> current() override;
  std::optional<InputSourceInfo> currentASCIICapable() override;
  int select(const std::string& identifier) override;
  // The keys pass the focused program and then the input method's daemon, two
  // processes the host cannot ask; a loaded machine can hold them that long.
  double settlePerKey() const override { return 0.02; }
  void watch(std::function<void()> onChange) override;

  // The framework in use: "ibus", "fcitx5", or empty for none.
  std::string framework();

 private:
  explicit InputSources(Setup setup) : setup_(std::move(setup)) {}
  // Looks for a running framework when none is in use; `tries` attempts a
  // tenth of a second apart (a daemon names itself before it has written
  // where it listens). Logs what it found when that changed.
  void look(int tries);
  void use(std::shared_ptr<InputMethod> method, const std::string& name);
  void gone(const std::shared_ptr<InputMethod>& method);
  void changed();
  std::string sessionAddress() const;
  void watchSession();

  Setup setup_;
  std::mutex mutex_;
  std::shared_ptr<InputMethod> method_;
  std::string framework_;
  // What was said last about frameworks, so each change is said once.
  std::string said_;
  std::vector<std::function<void()>> watchers_;
  // The source typing switched away from; changes are not told until it is
  // selected again.
  std::optional<std::string> typingFrom_;
  std::shared_ptr<BusConnection> session_;
  std::mutex lookMutex_;
};

}  // namespace platform::linux
