#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/curtain_windows.h"
#include "host/host_settings.h"
#include "hostkit/host_events.h"
#include "hostkit/host_kit.h"

namespace qel::app {

// The host process: its settings, the host kit built on the environment's
// services, and the queues it runs on (the main queue among them), until
// stop(). Subsystems that are not built yet (the curtain itself, shelf, lock
// and input-source watching, settings) are left out, so the server refuses
// or ignores what needs them: a curtain request is answered "failed".
class HostApp {
 public:
  struct Setup {
    HostSettings settings;
    std::shared_ptr<platform::Environment> environment;
    // Empty: the default capture of this build.
    HostKit::ScreenFactory makeScreen;
    unsigned threads = 4;
    // Optional: what the application shows of the kit's events.
    std::shared_ptr<HostEvents> events = nullptr;
    // The desktop's clipboard: the tray application's (the Qt clipboard),
    // or a stand-in in tests. Headless: none, and no clipboard bridge.
    std::shared_ptr<platform::Pasteboard> pasteboard = nullptr;
    // Where the Tailscale command line is looked for; empty: the usual places.
    std::vector<std::string> tailscaleCandidates = {};
    // Where the wake setting and the power supplies are read.
    std::filesystem::path sysfs = "/sys";
  };

  explicit HostApp(Setup setup);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // Starts listening; `ready` receives the connection link (see HostKit).
  void start(std::function<void(const std::string& link)> ready);
  // Closes every connection and stops every thread; returns when done. Not
  // from one of the app's own queues. Safe to call twice.
  void stop();

  // The user's choice to mute this machine while the device plays sound:
  // kept in the settings and handed to the capture.
  static constexpr const char* muteSetting = "muteMacWhileSending";
  // Whether the device may have this machine wake others: on unless the
  // user turned it off.
  static constexpr const char* wakeSetting = "wakeAllowed";
  void setMuteMac(bool mute);

  HostKit& kit() { return *kit_; }
  const std::shared_ptr<CurtainWindows>& curtainWindows() const { return curtainWindows_; }

 private:
  void applyMute(bool mute);

  std::shared_ptr<CurtainWindows> curtainWindows_ = std::make_shared<CurtainWindows>();
  std::shared_ptr<platform::Defaults> defaults_;
  HostQueues queues_;
  std::shared_ptr<HostKit> kit_;
};

}  // namespace qel::app
