#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/alert/modeless_alert.h"
#include "app/curtain/curtain.h"
#include "app/curtain/hidden_windows.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"
#include "host/app_delegate.h"
#include "host/host_settings.h"
#include "host/kit_settings.h"
#include "hostkit/api/host_kit.h"
#include "platform/desktop.h"

namespace qel::app {

// The host process: its settings, the host kit built on the environment's
// services and the desktop's, the queues it runs on (the main queue among
// them), the app's features made from one context (the list in
// app_features.inc) and the app delegate that launches them all in its
// order, until stop(). Without a display there is no curtain: a curtain
// request is answered "failed".
class HostApp {
 public:
  struct Setup {
    HostSettings settings;
    std::shared_ptr<platform::Environment> environment;
    // Empty: the default capture of this build.
    api::HostKit::ScreenFactory makeScreen;
    unsigned threads = 4;
    // The desktop session's services: the tray application's (Qt and
    // D-Bus), stand-ins in tests; headless, none. Without a pasteboard
    // there is no clipboard bridge, without covers no curtain.
    platform::Desktop desktop = {};
    // The main thread's queue (the tray application's event loop); nothing:
    // a queue of the pool.
    tavrin::QueuePtr main = nullptr;
    // Whether the calling thread is the main queue's own, also outside its
    // work (the event loop's thread before and after the loop runs); empty:
    // only within the main queue's work.
    std::function<bool()> onMainThread = nullptr;
    // Where the Tailscale command line is looked for; empty: the usual places.
    std::vector<std::string> tailscaleCandidates = {};
    // Where the wake setting and the power supplies are read.
    std::filesystem::path sysfs = "/sys";
    // How the user is asked before the shelf is shared with another Veru a
    // device names: the share question where there is a display, a test's
    // own function in tests. Empty (headless): the answer is no at once.
    api::HostKit::AskToShare askToShare = nullptr;
    // Where the windows' questions are asked (the clipboard window's
    // confirmation); none: questions are answered with their second button.
    std::shared_ptr<app::ModelessAlerts> alerts = nullptr;
    // The windows' views (Qt in the application); a window whose view is
    // missing is not made.
    AppViews views = {};
    // Ends the application's loop (the tray's quit); the caller stops the
    // host afterwards.
    std::function<void()> quit = nullptr;
    // The links this launch was started with, opened once it stands (the
    // tray application's; later launches' come through desktop.instance).
    std::vector<std::string> links = {};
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

  api::HostKit& kit() { return *kit_; }
  // A feature's service of this run by its type (the tray, the clipboard
  // window's model, the settings model...); nothing where this run has
  // none (headless: no tray, no window).
  template <class T>
  std::shared_ptr<T> find() const {
    return context_.registry->find<T>();
  }

 private:
  // Runs `work` on the main queue and returns when it ran.
  void onMain(const std::function<void()>& work);

  std::shared_ptr<platform::Defaults> defaults_;
  HostQueues queues_;
  // The kit, once made, for the capture's refresh the curtain and the
  // hidden windows are made with before it.
  std::shared_ptr<std::weak_ptr<api::HostKit>> captureKit_ = std::make_shared<std::weak_ptr<api::HostKit>>();
  std::shared_ptr<Curtain> curtain_;
  std::shared_ptr<HiddenWindows> hiddenWindows_;
  std::shared_ptr<api::HostKit> kit_;
  std::shared_ptr<KitSettings> kitSettings_;
  std::shared_ptr<AppDelegate> delegate_;
  FeatureContext context_;
  // The features of the run, in the list's order.
  std::vector<std::shared_ptr<Feature>> features_;
  std::function<bool()> onMainThread_;
  bool stopped_ = false;
};

}  // namespace qel::app
