#pragma once

#include <QImage>
#include <QPointer>
#include <memory>
#include <vector>

#include "app/tray/tray_view.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace platform::qt {
class QtTrayIcon;
}

namespace qel::app {

// The tray on Qt: the icon painted at the tray's size, and the menu as
// plain actions (all a tray menu over D-Bus can show). GUI thread.
class QtTrayView final : public TrayView {
 public:
  // The view over that tray icon, and the menu font's measures.
  static TrayViewKit kit(std::shared_ptr<platform::qt::QtTrayIcon> tray);
  // The icon's picture for a look, `side` pixels square.
  static QImage paintIcon(const TrayIconLook& look, int side);

  explicit QtTrayView(std::shared_ptr<platform::qt::QtTrayIcon> tray);
  ~QtTrayView() override;

  void build(Handlers handlers) override;
  void showIcon(const TrayIconLook& look) override;
  void showMenu(const std::vector<MenuEntry>& entries) override;
  void popUp() override;
  // The bar goes at the top of the window of that number (without one it
  // stays apart, unseen).
  void installMainMenu(const std::vector<MenuEntry>& menus, uint64_t window) override;
  void showHidden() override;

  // Every framed window of ours closes with Ctrl+W, hides the application
  // with Ctrl+H and quits it with Ctrl+Q, as the clipboard window's menu bar
  // does there; one that asks for it (closesOnEscapeProperty) closes with
  // Escape too. A question or an alert takes Ctrl+Q alone: it waits for its
  // answer.

  QMenu& menu() { return *menu_; }
  QMenuBar* menuBar();

  class KeyedMenu;
  class WindowKeys;

 private:
  // Adds the entry; what it makes is kept in `made` when given.
  void add(QMenu& menu, const MenuEntry& entry, std::vector<QPointer<QObject>>* made);
  // A menu bar's entry whose work is the window's own (editing, closing,
  // minimising, hiding): done here; false for the others.
  bool doInWindow(const std::string& action, QWidget* window);

  std::shared_ptr<platform::qt::QtTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  QPointer<QMenuBar> bar_;
  Handlers handlers_;
  // What the last showMenu() made, taken down at the next.
  std::vector<QPointer<QObject>> made_;
  // Gives each framed window and question of ours the menu bar's keys as it
  // shows.
  std::unique_ptr<WindowKeys> keys_;
  // The windows "隠す" took off screen, until they come back.
  std::vector<QPointer<QWidget>> hidden_;
};

}  // namespace qel::app
