#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/curtain/curtain.h"
#include "host/app_delegate.h"
#include "host/host_settings.h"
#include "hostkit/host_events.h"
#include "hostkit/host_kit.h"

namespace qel::app {

// The host process: its settings, the host kit built on the environment's
// services, the queues it runs on (the main queue among them) and the app
// delegate that launches it, until stop(). Subsystems that are not built
// yet (the menu and settings) are left out. Without a display there is no
// curtain: a curtain request is answered "failed".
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
    // The main thread's queue (the tray application's event loop); nothing:
    // a queue of the pool.
    tavrin::QueuePtr main = nullptr;
    // Whether the calling thread is the main queue's own, also outside its
    // work (the event loop's thread before and after the loop runs); empty:
    // only within the main queue's work.
    std::function<bool()> onMainThread = nullptr;
    // What only the tray application has; see AppDelegate::Services.
    std::shared_ptr<platform::LockState> lockState = nullptr;
    std::shared_ptr<platform::PowerAssertions> power = nullptr;
    std::function<void(std::function<void()>)> watchScreens = nullptr;
    // Where the Tailscale command line is looked for; empty: the usual places.
    std::vector<std::string> tailscaleCandidates = {};
    // Where the wake setting and the power supplies are read.
    std::filesystem::path sysfs = "/sys";
    // How the user is asked before the shelf is shared with another Veru a
    // device names: the share question where there is a display, a test's
    // own function in tests. Empty (headless): the answer is no at once.
    HostKit::AskToShare askToShare = nullptr;
    // The curtain's layers, where this host can cover its screens (the tray
    // application). Without covers there is no curtain: it is not offered
    // and a raise is answered "failed". Without a blocker local input is
    // never stopped.
    std::shared_ptr<platform::CoverWindows> covers = nullptr;
    std::shared_ptr<platform::ScreenChanges> screenChanges = nullptr;
    std::shared_ptr<platform::InputBlocker> inputBlocker = nullptr;
  };

  explicit HostApp(Setup setup);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // Runs the delegate's launch on the main queue (waiting for it when
  // called from elsewhere); `ready` receives the connection link (see
  // HostKit).
  void start(std::function<void(const std::string& link)> ready);
  // Gives back what the run holds, closes every connection and stops every
  // thread; returns when done. From the main queue or no queue of the
  // app's. Safe to call twice.
  void stop();

  // The user's choice to mute this machine while the device plays sound:
  // kept in the settings and handed to the capture.
  static constexpr const char* muteSetting = AppDelegate::muteKey;
  // Whether the device may have this machine wake others: on unless the
  // user turned it off.
  static constexpr const char* wakeSetting = "wakeAllowed";
  void setMuteMac(bool mute);

  HostKit& kit() { return *kit_; }
  const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }
  // The curtain, where there is one.
  const std::shared_ptr<Curtain>& curtain() const { return curtain_; }

 private:
  // Runs `work` on the main queue and returns when it ran.
  void onMain(const std::function<void()>& work);

  std::shared_ptr<platform::Defaults> defaults_;
  std::shared_ptr<DelegateEvents> events_;
  HostQueues queues_;
  std::shared_ptr<Curtain> curtain_;
  std::shared_ptr<HostKit> kit_;
  std::shared_ptr<AppDelegate> delegate_;
  std::function<bool()> onMainThread_;
  bool stopped_ = false;
};

}  // namespace qel::app
