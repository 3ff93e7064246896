#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/tray/status_presenter.h"
#include "app/tray/tray_menu.h"

namespace qel::app {

// The tray's icon and menu on screen, as the controller drives them (the Qt
// tray in the application, a recording stand-in in tests). Main queue.
class TrayView {
 public:
  struct Handlers {
    // The menu is about to open: its entries are brought up to date now.
    std::function<void()> willOpen;
    // An entry was chosen (a copy of it, as last shown).
    std::function<void(const MenuEntry& entry)> chosen;
    // "隠す" hid the application's windows (true), or they came back.
    std::function<void(bool hidden)> hiddenChanged;
  };
  virtual ~TrayView() = default;

  // Puts the icon in the tray with its menu; once. The handlers stay set
  // for the view's life.
  virtual void build(Handlers handlers) = 0;
  virtual void showIcon(const TrayIconLook& look) = 0;
  // Replaces the menu's entries.
  virtual void showMenu(const std::vector<MenuEntry>& entries) = 0;
  // Opens the menu where the user is (a button that stands for the icon
  // was pressed).
  virtual void popUp() {}
  // Gives the window (its X window number; 0: none yet) the application's
  // menu bar.
  virtual void installMainMenu(const std::vector<MenuEntry>& menus, uint64_t window) = 0;
  // Shows again every window "隠す" hid and that still exists.
  virtual void showHidden() {}
};

using TrayViewFactory = std::function<std::unique_ptr<TrayView>()>;

// What the toolkit gives the tray: its view, and how its menu measures
// texts and reads pictures.
struct TrayViewKit {
  TrayViewFactory makeView;
  TrayMenu::Measure measure;
  TrayMenu::Measure measureSmall;
  std::function<std::optional<std::pair<int, int>>(const tavrin::Bytes&)> pictureSize;
};

}  // namespace qel::app
