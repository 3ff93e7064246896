#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/plug/menu_commands.h"
#include "app/tray/status_presenter.h"
#include "app/tray/tray_menu.h"
#include "app/tray/tray_view.h"
#include "core/queue.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/host_status.h"
#include "hostkit/api/shelf_access.h"

namespace qel::app {

// The tray: follows the kit's events and what keeps this machine
// unreachable (checked every 5 s, at each problem event, at every opening
// of the menu and every status text), and keeps the icon and the menu
// showing it. The menu's commands go to the host, its shelf rows to the
// clipboard. Everything on the main queue (checked at each call but make());
// timers hold it weakly.
class TrayController final : public HostEvents, public std::enable_shared_from_this<TrayController> {
 public:
  static constexpr double problemInterval = 5;

  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<api::HostStatus> host;
    // The shelf, pruned when the menu opens; none: nothing is pruned.
    std::shared_ptr<api::ShelfAccess> shelf;
    TrayMenu::Services menu;
    TrayViewFactory makeView;
    // Ends the application (the menu's quit).
    std::function<void()> quit;
    // The problem item's fix: asks for the missing permission; empty: none.
    std::function<void(TrayProblem)> fixProblem;
    // The port the host listens on, named with an address it cannot
    // listen on.
    uint16_t port = 0;
    // Who answers the menu's commands: the tray adds its own (the sound,
    // the fit, the problem's fix, quit), the features theirs; none: a table
    // of the tray's own.
    std::shared_ptr<MenuCommands> commands;
  };

  static std::shared_ptr<TrayController> make(Services services);

  // The launch steps of the same names, in this order.
  void buildMenu();
  // Recomputes the problem; redraws the icon only when it changed.
  void checkProblem();
  void startProblemTimer();
  // Ends the checks (the host stops).
  void stop();
  void updateIcon();
  void updateStatusLine();
  void menuWillOpen();
  // The one-line status the clipboard window shows.
  std::string statusText();
  // An update was found or went away (the updater's change).
  void updateChanged(bool found);
  void choose(const MenuEntry& entry);
  // The problem item: asks for the permission that is missing.
  void fixProblem();

  // The menu bar of the clipboard window (its X window number), installed
  // once; false when it was there already.
  bool installMainMenu(uint64_t window = 0);
  // Opens the menu (the clipboard window's menu button).
  void popUpMenu();
  // "隠す" hid the windows, or they came back: the menu offers them.
  void windowsHidden(bool hidden);
  // Brings back what "隠す" hid. A command that opens a window does it
  // first, as the desktop's bringing the application forward does.
  void unhide();

  const TrayFields& fields() const;
  TrayMenu& menu();

  // The kit's events.
  void status(const ServerStatus& status) override;
  void fit(const tavrin::FitState& state, const std::string& deviceName) override;
  void curtain(bool up) override;
  void sound(bool on) override;
  void soundPaused(bool paused) override;
  void mutingChanged(bool muted) override;
  void playingChanged(bool playing) override;
  void problems(const std::vector<HostProblem>& problems) override;
  // A place the host cannot listen on is a problem until it listens.
  void listening(const std::vector<std::string>& problems, bool starting) override;

 private:
  void shelfRowsChanged();
  explicit TrayController(Services services);
  void handleOwnCommands();
  void showMenu();

  Services services_;
  TrayMenu menu_;
  MenuShelf::Watch shelfWatch_;
  std::unique_ptr<TrayView> view_;
  TrayFields fields_;
  tavrin::TaskHandle problemTimer_;
  bool mainMenuInstalled_ = false;
  bool windowsHidden_ = false;
};

}  // namespace qel::app
