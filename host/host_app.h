#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/connect/connect_controller.h"
#include "app/connect/connect_window.h"
#include "app/curtain/curtain.h"
#include "app/curtain/hidden_windows.h"
#include "app/feed/feed_controller.h"
#include "app/feed/widget_feed.h"
#include "app/guide/first_run_guide.h"
#include "app/guide/permission_ask.h"
#include "app/hot_key/shelf_hot_key.h"
#include "app/links/item_copier.h"
#include "app/links/link_opener.h"
#include "app/notices/arrival_notice.h"
#include "app/settings/link_settings_model.h"
#include "app/settings/settings_applier.h"
#include "app/settings/settings_opener.h"
#include "app/settings/settings_window.h"
#include "app/shelf_window/promised_files.h"
#include "app/shelf_window/shelf_panel_host.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "app/shelf_window/shelf_panel_requests.h"
#include "app/shelf_window/status_item_drop.h"
#include "app/tray/tray_controller.h"
#include "host/app_delegate.h"
#include "host/host_settings.h"
#include "host/kit_settings.h"
#include "hostkit/api/host_kit.h"
#include "platform/desktop.h"

namespace qel::app {

// The host process: its settings, the host kit built on the environment's
// services and the desktop's, the queues it runs on (the main queue among
// them), the controllers joined to them and the app delegate that launches
// them all, until stop(). Subsystems that are not built yet (the menu and
// the settings window) are left out. Without a display there is no
// curtain: a curtain request is answered "failed".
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
    // The tray's view (Qt in the application); with the desktop's tray it
    // makes the tray, else there is none.
    TrayViewKit trayView = {};
    // The settings window (Qt in the application); with the tray, the
    // menu's "設定…" opens it, else there is none.
    SettingsWindowKit settingsWindow = {};
    // The pairing window (Qt in the application); with the tray, the
    // menu's connect item opens it, else there is none.
    ConnectWindowFactory connectWindow = nullptr;
    // The clipboard window (Qt in the application); with the tray, the
    // menu, the notices and the hot key open it, else there is none.
    ShelfPanelWindowFactory shelfWindow = nullptr;
    // Ends the application's loop (the tray's quit); the caller stops the
    // host afterwards.
    std::function<void()> quit = nullptr;
    // The clipboard window's item windows (Qt in the application); empty:
    // none opens.
    ShelfDetailWindowFactory detailWindow = {};
    // The first-run guide's window (Qt in the application), kept out of the
    // capture through the registry it is given; with the tray there is a
    // guide, else there is none.
    std::function<GuideWindowMaker(GuideWindowCapture)> guideWindow = nullptr;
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
  const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }
  // The curtain, where there is one.
  const std::shared_ptr<Curtain>& curtain() const { return curtain_; }
  // Our own windows the capture leaves out (the pairing code, the guide).
  const std::shared_ptr<HiddenWindows>& hiddenWindows() const { return hiddenWindows_; }
  // The desktop widget's feed, where the environment names its folder.
  const std::shared_ptr<WidgetFeed>& widgetFeed() const { return feed_; }
  // The arrival notices and the hot key, where the desktop has a notifier
  // and a hot key.
  const std::shared_ptr<ArrivalNotice>& notices() const { return notices_; }
  const std::shared_ptr<ShelfHotKey>& hotKey() const { return hotKey_; }
  // The tray, where there is one.
  const std::shared_ptr<TrayController>& tray() const { return tray_; }
  // The clipboard window's model: one per run of the tray application.
  const std::shared_ptr<ShelfPanelModel>& shelfPanel() const { return shelfPanel_; }
  // Its window's host, where there is a window.
  const std::shared_ptr<ShelfPanelHost>& shelfPanelHost() const { return panelHost_; }
  // Opens (or reopens) the clipboard window without paste mode, as the
  // menu does; nothing without a window. Main queue.
  void openShelfPanel();
  // The one place that asks for the permissions, and whether this machine
  // was in use before the guide ever ran on it (what every ask is given).
  const std::shared_ptr<PermissionAsk>& permissionAsk() const { return permissionAsk_; }
  bool askedBefore() const;
  // The one settings model of the run, and its window's opener where there
  // is a tray.
  const std::shared_ptr<LinkSettingsModel>& settingsModel() const { return settings_; }
  const std::shared_ptr<SettingsOpener>& settingsOpener() const { return settingsOpener_; }
  // The first-run guide, where there is a tray and a window for it.
  const std::shared_ptr<FirstRunGuide>& guide() const { return guide_; }
  // What carries the settings out, and the pairing window with the new
  // token's question.
  const std::shared_ptr<SettingsApplier>& settingsApplier() const { return applier_; }
  const std::shared_ptr<ConnectController>& connect() const { return connect_; }

  // The product's web page, opened from the menu.
  static constexpr const char* siteAddress = "https://tavrin-veru.example/";
  // Copies a shelf item by its id, and opens what other launches ask; where
  // there is a clipboard window model.
  const std::shared_ptr<ItemCopier>& itemCopier() const { return copier_; }
  const std::shared_ptr<LinkOpener>& linkOpener() const { return links_; }

 private:
  // The desktop's features that join at launch.
  void makeDesktopFeatures(const platform::Desktop& desktop, platform::Environment* environment);
  // Runs `work` on the main queue and returns when it ran.
  void onMain(const std::function<void()>& work);
  void makeTray(Setup& setup);
  void makeShelfPanel(const Setup& setup);
  // The clipboard window's save dialog, clearing question and item windows.
  void makeShelfRequests(const Setup& setup);
  void makeGuide(Setup& setup);
  void makeSettingsWindow(const Setup& setup);
  void makeConnect(const Setup& setup);
  void makeSettingsApplier(const Setup& setup);
  void addWindowActions(const Setup& setup);
  void makeLinks(const Setup& setup);
  void makePanelHost(const Setup& setup);
  // Drops on the tray icon, where the icon is our own window.
  void acceptTrayDrops(const Setup& setup, PromisedFileLoader promised);

  std::shared_ptr<platform::Defaults> defaults_;
  HostQueues queues_;
  std::shared_ptr<Curtain> curtain_;
  std::shared_ptr<HiddenWindows> hiddenWindows_;
  std::shared_ptr<api::HostKit> kit_;
  std::shared_ptr<KitSettings> kitSettings_;
  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<WidgetFeed> feed_;
  std::shared_ptr<FeedController> feedController_;
  std::shared_ptr<ArrivalNotice> notices_;
  std::shared_ptr<ShelfHotKey> hotKey_;
  std::shared_ptr<TrayController> tray_;
  std::shared_ptr<ShelfPanelModel> shelfPanel_;
  std::shared_ptr<ShelfDetailWindows> shelfDetails_;
  std::shared_ptr<ShelfPanelRequests> shelfRequests_;
  std::shared_ptr<ShelfPanelHost> panelHost_;
  // Where dropped content that is no file yet is received.
  std::shared_ptr<PromisedFiles> promisedFiles_;
  // The panel's host as the hot key reaches it (made before it).
  std::shared_ptr<std::weak_ptr<ShelfPanelHost>> panelSlot_ = std::make_shared<std::weak_ptr<ShelfPanelHost>>();
  std::shared_ptr<PermissionAsk> permissionAsk_;
  std::shared_ptr<LinkSettingsModel> settings_;
  std::shared_ptr<SettingsOpener> settingsOpener_;
  std::shared_ptr<FirstRunGuide> guide_;
  std::shared_ptr<ConnectController> connect_;
  std::shared_ptr<SettingsApplier> applier_;
  std::shared_ptr<ItemCopier> copier_;
  std::shared_ptr<LinkOpener> links_;
  std::function<bool()> onMainThread_;
  bool stopped_ = false;
};

}  // namespace qel::app
